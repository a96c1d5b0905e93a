#pragma once
// The work files that connect the stages: run files WorkBase.000, .001, ...
// and the temporary run WorkBase.$$$.
#include <string>
#include <vector>

std::string RunFileName(const std::string& workBase, int run);
std::string TempRunName(const std::string& workBase);

// Deletes every file named WorkBase + "." + anything. Returns the paths that
// could not be deleted (each is reported as "Failed to delete " + path).
std::vector<std::string> CleanWorkFiles(const std::string& workBase);
