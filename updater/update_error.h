#pragma once

#include <stdexcept>

namespace tovrin {

// An update that was not installed; the text says why, in the updater's words, for the user.
class UpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tovrin
