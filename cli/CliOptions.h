#pragma once
#include "HeadlessScan.h"

#include <string>
#include <vector>

struct TCliOptions {
    TScanSettings Settings;
    bool ShowHelp = false;
};

// Parses the arguments (without the program name). Returns an empty text on
// success, else the reason to print before the usage.
std::string ParseCliOptions(const std::vector<std::string>& args, TCliOptions& out);
std::string CliUsage();

// A path for the output: "\" is written "\\", line feed "\n", carriage return "\r".
std::string EscapeOutputPath(const std::string& path);
