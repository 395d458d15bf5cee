#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts `program` with `arguments` and `environment` ("NAME=value" entries), its standard input,
// output and error on the descriptors given (`in` -1: /dev/null), and the signals as a shell
// leaves them, whatever the test runner did with its own. The child's pid; -1 with `error` set
// when it could not be started.
pid_t SpawnAsFromShell(const std::string& program, const std::vector<std::string>& arguments,
                       std::vector<std::string> environment, int in, int out, int err, int& error);

}  // namespace testsupport
