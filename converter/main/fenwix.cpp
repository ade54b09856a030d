// Entry point of the fenwix converter.
#include "converter/RunDriver.h"

int main(int argc, char** argv)
{
    return RunFenwix(argc, argv);
}
