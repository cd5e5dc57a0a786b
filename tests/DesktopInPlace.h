#pragma once

#include <memory>
#include <utility>

#include "app/desktop/Desktop.h"

// Plays a desktop the machine does not have, for as long as it lives; the
// desktop chosen at start comes back after.
class DesktopInPlace {
public:
    explicit DesktopInPlace(std::unique_ptr<Desktop> desktop) : saved_(Desktop::replace(std::move(desktop))) {}
    ~DesktopInPlace() { Desktop::replace(std::move(saved_)); }
    DesktopInPlace(const DesktopInPlace &) = delete;
    DesktopInPlace &operator=(const DesktopInPlace &) = delete;

private:
    std::unique_ptr<Desktop> saved_;
};
