#include "Commands.h"

int main(int argc, char** argv)
{
    return wavpeek::cli::Main(argc, argv);
}
