#include "DupesThd.h"

#include "Exceptions.h"

void TDupesThd::SplitByContents()
{
    throw Exception("Content comparison is not available in this build");
}
