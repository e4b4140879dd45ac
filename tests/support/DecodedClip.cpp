/*
 * Feeds the encoded frames one by one to a decoder and takes out every picture that is ready after
 * each. A null packet at the end makes the decoder hand over the pictures it still holds back.
 */
#include "DecodedClip.h"

namespace twtest {

std::vector<FramePtr> decodeClip(const std::vector<twtesthost::EncodedFrame>& clip, AVCodecID codecId) {
    const AVCodec* codec = avcodec_find_decoder(codecId);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    std::vector<FramePtr> pictures;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        // One round more than there are frames: 3 frames make 4 rounds, the last for the flush.
        for (size_t i = 0; i <= clip.size(); ++i) {
            if (i < clip.size()) {
                packet->data = const_cast<uint8_t*>(clip[i].bytes.data());
                packet->size = int(clip[i].bytes.size());
                avcodec_send_packet(context, packet);
            } else {
                avcodec_send_packet(context, nullptr);
            }
            FramePtr frame(av_frame_alloc());
            while (avcodec_receive_frame(context, frame.get()) == 0) {
                pictures.push_back(std::move(frame));
                frame.reset(av_frame_alloc());
            }
        }
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

} // namespace twtest
