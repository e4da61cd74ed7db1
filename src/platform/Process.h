#pragma once
// External programs: started without a terminal and without a shell, from an
// argument vector (every element reaches the program as one argument, blanks,
// quotes and shell characters included), then waited for within a time limit.
#include <chrono>
#include <string>
#include <vector>

namespace quarzel::platform {

struct ProcessOutcome {
    enum class Kind {
        Ended,        // the program ran and ended; how is not looked at
        NotStarted,   // it could not be started (see `error`)
        TimedOut,     // still running at the time limit: it was killed with its process group
    };
    Kind kind = Kind::Ended;
    std::string error;  // why it could not be started
};

// Starts argv[0] (a path; PATH is not searched) with the arguments argv[1..]
// in a session of its own, standard input and output on /dev/null, default
// signal handling and no descriptor of ours but 0, 1 and 2; waits until it
// ends or `limit` has passed.
ProcessOutcome RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace quarzel::platform
