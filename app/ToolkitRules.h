#pragma once
// The window toolkit's rules that need no toolkit: the error box's text,
// the application's title and the program's directory.

#include <string>
#include <string_view>

// A failure's message as the error box shows it: a full stop is appended when
// the last byte's code is above that of the full stop (0x2E).
std::string ErrorBoxText(std::string_view message);

// The program's file name cut before its first full stop and capitalised: first
// letter upper, the rest lower ("/usr/bin/pochta" -> "Pochta"). Bytes outside
// ASCII keep their case.
std::string ApplicationTitleOf(std::string_view programPath);

// The path up to and including its last '/'; empty when there is none.
std::string DirectoryOf(std::string_view programPath);

// The running program's file (from /proc/self/exe), or "" when it cannot be read.
std::string ProgramFilePath();
