/*
 * Hands the process arguments unchanged to the shared start-up and returns its result as the exit
 * status.
 */
#include "avvia.hpp"

int main(int argc, char** argv) {
    return lumora::avvia(argc, argv);
}
