// Claims the single-instance name given as its argument, prints "exists" or
// "created", then keeps running (and holding the name) until its standard
// input reaches end of file or it is killed.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/SingleInstance.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: helper_single_instance NAME\n";
        return 2;
    }
    const bool exists = platform::singleInstanceAlreadyExists(argv[1]);
    std::cout << (exists ? "exists" : "created") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
