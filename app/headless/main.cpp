/*
 * Passes the arguments to headless Main and exits with its status.
 */
#include "app/headless/headless_commands.h"

int main(int argc, char** argv) {
    return vondrel::headless::Main(argc, argv);
}
