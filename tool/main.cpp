// The entry point: the whole run is the driver's.
#include "retextor.h"

int main(int argc, char **argv) {
    return retextor_main(argc, argv);
}
