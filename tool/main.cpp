#include "retextor.h"

int main(int argc, char **argv) {
    return retextor_main(argc, argv);
}
