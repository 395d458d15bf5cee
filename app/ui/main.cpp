/*
 * Entry point: the exit status is whatever CVondrelApp's Run returns for argc and argv.
 */
#include "app/ui/vondrel_app.h"

int main(int argc, char** argv) {
    return vondrel::ui::CVondrelApp().Run(argc, argv);
}
