#pragma once

#include <functional>

class QWidget;

// The program: the application object, the main window shown, the message loop; main's exit
// code. shown, when given, runs once the main window is shown (the start-up benchmark ends the
// process at its first paint).
int ClientMain(int argc, char** argv, const std::function<void(QWidget&)>& shown = {});
