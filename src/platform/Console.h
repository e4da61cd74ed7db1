#pragma once
// How the operator stops the server: ESC on the server's terminal, or SIGINT
// or SIGTERM at any time. Without a terminal the server waits for a signal,
// as a service does.

namespace quarzel::platform {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it
// starts afterwards, so that WaitForStop receives them. Call first in main.
void BlockStopSignals();

enum class StopReason { EscapeKey, Signal };

// Waits until the operator presses ESC on the terminal (other keys, and
// escape sequences such as arrow keys, are ignored) or a stop signal arrives.
StopReason WaitForStop();

}  // namespace quarzel::platform
