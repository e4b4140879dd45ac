#pragma once

// The client's offer of video formats: VFMT_* bits, most preferred first. The OR of all entries is the
// list's mask.
#include <QList>

class SupportedVideoFormatList : public QList<int> {
  public:
    using QList<int>::QList;

    // Removes every entry that has a bit of mask; the rest keep their order.
    void removeByMask(int mask);
    // Moves every entry that has a bit of mask to the end; both groups keep their own order.
    void deprioritizeByMask(int mask);
    // The host's codec-mode bits (SCM_*) as format bits, limited to the formats of this list.
    int maskByServerCodecModes(int serverCodecModes) const;
    // The OR of all entries.
    int mask() const;
    // The most preferred format; the list must not be empty.
    int front() const { return first(); }

    // The format bit of each host codec-mode bit.
    struct CodecModeFormat {
        int serverCodecMode;
        int videoFormat;
    };
    static const CodecModeFormat kCodecModeFormats[10];
};
