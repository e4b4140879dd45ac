#pragma once
// One display mode a host reports.

struct NvDisplayMode {
    int width = 0;
    int height = 0;
    int refreshRate = 0;

    bool operator==(const NvDisplayMode& other) const = default;
};
