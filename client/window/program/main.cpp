// TolmarcConfig: the configuration console.
#include "client/window/kiventry.h"

int main(int argc, char **argv)
{
    return runTolmarcConfig(argc, argv);
}
