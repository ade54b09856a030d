// Entry point of the fenwix converter.
#include "converter/RunDriver.h"
#include "toolkit/VtEnv.h"

int main(int argc, char** argv)
{
    // First, as in every program of the project: the files written name
    // their folders below the data directory as $ORVEL_DATA_DIR.
    VtSettleDataDirectory();
    return RunFenwix(argc, argv);
}
