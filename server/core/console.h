#pragma once

// The server as a console program: the server core with every log line echoed
// on standard output, running until a line (ENTER) or the end of standard
// input; then a second line closes the program. No Qt event loop runs: the
// work happens on the core's own threads. Returns the exit code (0).
int qServerConsole(int &argc, char **argv);

// Whether the arguments ask for the console: "-c" alone, or "-c" followed by
// options ("-name value ..."). "-c" followed by anything else ("-c 5", "-c x",
// "-c -c") is the service host's command switch.
bool qServerIsConsole(int argc, char **argv);
