#pragma once
// An error that ends the reader with a reason for the user (UTF-8 text).
#include <stdexcept>

struct ReaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
