// Shared pieces of the box-art tests and benchmark: a host record pointed at a test host's API side,
// and PNGs of the shapes a host may serve.
#pragma once

#include "HostApiServer.h"
#include "NvComputer.h"

#include <memory>
#include <string>

namespace twtest {

// An online, paired record of `host` with the given uuid, pinning `pinPem`.
std::unique_ptr<NvComputer> boxArtHostRecord(const twtesthost::HostApiServer& host, const QString& uuid,
                                             const std::string& pinPem);

// The PNG with its header's width and height replaced (and the header's CRC made to match).
std::string pngWithClaimedSize(std::string png, uint32_t width, uint32_t height);

} // namespace twtest
