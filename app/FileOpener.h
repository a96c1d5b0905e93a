#pragma once
// Hands a file to the desktop: open it with its default application, or
// show it in the file manager. Paths travel as URLs or as program
// arguments, never through a shell. Tests replace the desktop.
#include <QString>
#include <functional>
#include <string>

enum class TOpenKind { File, ContainingFolder };

// Opens path (the kernel's bytes) with the desktop's default application;
// false when the desktop refused.
bool OpenWithDefaultApp(const std::string& path);
// Asks the file manager to show path selected; a desktop without that
// service gets the containing folder opened instead. False when neither worked.
bool ShowInFileManager(const std::string& path);

// Replaces the desktop: opener gets what was asked and the path as text, and
// answers whether it worked. An empty function restores the desktop.
void SetOpenerForTesting(std::function<bool(TOpenKind kind, const QString& path)> opener);
