// A probe for the source checks: the file-system room may include POSIX file headers.
#include <fcntl.h>
#include <unistd.h>

int ShortFunction()
{
    return 0;
}
