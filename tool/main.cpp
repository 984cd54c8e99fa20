// The entry point: the whole run is the driver's, on the command line as
// the seam gives it (UTF-8 on every system).
#include "platform.h"
#include "retextor.h"

int main(int argc, char **argv) {
    plat_start(&argc, &argv);
    return retextor_main(argc, argv);
}
