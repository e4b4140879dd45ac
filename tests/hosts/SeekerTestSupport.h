// Pieces of the seeker tests: a recorder of a seeker's two signals.
#pragma once

#include "ComputerSeeker.h"

namespace twtest {

struct SeekerSignals {
    explicit SeekerSignals(ComputerSeeker& seeker) {
        QObject::connect(&seeker, &ComputerSeeker::computerFound, [this](NvComputer* computer) {
            ++found;
            foundComputer = computer;
        });
        QObject::connect(&seeker, &ComputerSeeker::errorTimeout, [this] { ++timeouts; });
    }
    int found = 0;
    int timeouts = 0;
    NvComputer* foundComputer = nullptr;
};

} // namespace twtest
