#include "audiofile/dsffile.h"

#include <algorithm>
#include <cstring>

#include "audiofile/dsdlayout.h"
#include "audiofile/vfile.h"
#include "base/alignedalloc.h"

namespace {

// Bytes of one block group.
inline uint64_t groupBytes(uint32_t channels) { return uint64_t{kDsfBlockPerChannel} * channels; }

// audio rounded up to whole block groups; false when that does not fit.
bool paddedAudio(uint64_t audio, uint32_t channels, uint64_t *padded) {
    const uint64_t g = groupBytes(channels);
    const uint64_t rem = audio % g;
    if (rem == 0) {
        *padded = audio;
        return true;
    }
    if (audio > UINT64_MAX - (g - rem)) return false;
    *padded = audio + (g - rem);
    return true;
}

// Bytes a channel's samples fill, the last one partly when the count is not
// a multiple of 8: each channel keeps its own bytes in its own blocks.
inline uint64_t bytesOfSamples(uint64_t samples) { return samples / 8 + (samples % 8 != 0 ? 1 : 0); }

// Offset of byte k of channel i in audio that starts at top.
inline uint64_t channelByteAt(uint64_t top, uint32_t channels, uint32_t i, uint64_t k) {
    return top + (k / kDsfBlockPerChannel) * groupBytes(channels) + uint64_t{i} * kDsfBlockPerChannel +
           k % kDsfBlockPerChannel;
}

// The bits of a stream's partial last byte (DSF order: earliest sample in
// the least significant bit) past its last sample take the idle byte's bits,
// as the packers complete such a byte.
inline uint8_t completeLastByte(uint8_t byte, uint64_t samples) {
    const uint32_t used = static_cast<uint32_t>(samples % 8);
    if (used == 0) return byte;
    const uint8_t keep = static_cast<uint8_t>((1u << used) - 1);
    return static_cast<uint8_t>((byte & keep) | (kDsdIdleByte & ~keep));
}

}  // namespace

gClass_DsfFile::gClass_DsfFile(const tAudioFileBuild &build) : mBuild(build) {
    mFrameBuf = alignedBuffer<uint8_t>(kDsfTagFrameBufBytes, 8);
    mReadBuf = alignedBuffer<uint8_t>(kDsfTagReadBufBytes, 8);
    mCopyBuf = alignedBuffer<uint8_t>(kDsfTagCopyBufBytes, 8);
    mBlock = alignedBuffer<uint8_t>(kDsfBlockPerChannel, 8);
    mSilence = alignedBuffer<uint8_t>(kDsfBlockPerChannel, 8);
    if (mSilence) std::memset(mSilence.get(), kDsdIdleByte, kDsfBlockPerChannel);
}

gClass_DsfFile::~gClass_DsfFile() { removeWorkFile(); }

int gClass_DsfFile::readFmt(FILE *fp, uint8_t *fmt) {
    uint64_t off = 0, size = 0;
    if (mChunk.mChunk_searchSpecifiedChunkSize(fp, "fmt ", &off, &size, kChunkModeDsf) != 0) return -1;
    if (size < kDsfFmtChunkBytes) return -1;
    return v_readAt(fp, off, fmt, kDsfFmtChunkBytes);
}

// ---------------------------------------------------------------------------
// Interface operations

int gClass_DsfFile::checkHeader(FILE *fp, tRiffStatus *status) {
    (void)status;
    uint8_t dsd[kDsfDsdChunkBytes];
    if (!fp || v_readAt(fp, 0, dsd, sizeof dsd) != 0) return kAudioFileErrFormat;
    if (!chunk_idIs(dsd, "DSD ")) return kAudioFileErrFormat;
    uint8_t fmt[kDsfFmtChunkBytes];
    if (readFmt(fp, fmt) != 0) return kAudioFileErrIO;
    std::memcpy(mFmt, fmt, sizeof mFmt);
    return kAudioFileOK;
}

int gClass_DsfFile::searchData(FILE *fp, uint64_t *dataOffset, uint64_t *dataBytes, uint64_t *audioBytes) {
    *dataOffset = 0;
    *dataBytes = 0;
    *audioBytes = 0;
    mHeldSamples = 0;
    int rc = checkHeader(fp, nullptr);
    if (rc != 0) return rc;
    uint64_t off = 0, size = 0;
    if (mChunk.mChunk_searchDataTop(fp, &off, &size, kChunkModeDsf) != 0) return kAudioFileErrIO;
    const uint32_t channels = chunk_getLE32(mFmt + kDsfFmtChannelNum);
    // The sample count is untrusted: never more samples than the data chunk
    // holds. The channels' blocks follow each other, so a file cut inside a
    // block group holds only the bytes every channel has: a group whose last
    // channel's block is missing holds none.
    const uint64_t payload = size > kDsfDataHeaderBytes ? size - kDsfDataHeaderBytes : 0;
    uint64_t samples = 0;
    if (channels > 0) {
        const uint64_t g = groupBytes(channels);
        const uint64_t lead = uint64_t{kDsfBlockPerChannel} * (channels - 1);
        const uint64_t rem = payload % g;
        const uint64_t tail = rem > lead ? rem - lead : 0;
        const uint64_t perChannel = (payload / g) * kDsfBlockPerChannel + tail;
        samples = chunk_getLE64(mFmt + kDsfFmtSampleCount);
        if (samples / 8 > perChannel || (samples / 8 == perChannel && samples % 8 != 0)) samples = perChannel * 8;
    }
    mHeldSamples = samples;
    *dataOffset = off;
    *dataBytes = size;
    // Whole bytes of every channel: a partial last byte is not counted, so
    // that a frame count made from these bytes never takes padding for
    // audio. heldSamples() gives the exact count.
    *audioBytes = (samples / 8) * channels;
    return kAudioFileOK;
}

int gClass_DsfFile::searchChunk(FILE *fp, const char *id, uint64_t *offset) {
    (void)fp;
    (void)id;
    *offset = 0;
    return kAudioFileErrIO;
}

int gClass_DsfFile::searchFmtChunk(FILE *fp, uint32_t *rate, uint32_t *bits, uint32_t *channels, uint16_t *formatTag) {
    uint8_t fmt[kDsfFmtChunkBytes];
    if (!fp || readFmt(fp, fmt) != 0) return kAudioFileErrIO;
    *rate = chunk_getLE32(fmt + kDsfFmtRate);
    *bits = chunk_getLE32(fmt + kDsfFmtBits);
    *channels = chunk_getLE32(fmt + kDsfFmtChannelNum);
    *formatTag = 0;
    return kAudioFileOK;
}

int gClass_DsfFile::searchBextChunk(FILE *fp, uint64_t *startSample) {
    (void)fp;
    *startSample = 0;
    return kAudioFileErrIO;
}

int gClass_DsfFile::deleteChunk(FILE *fp, const char *id) {
    (void)fp;
    (void)id;
    return kAudioFileErrIO;
}

int gClass_DsfFile::createHeader(FILE *fp, const tBwfHdrParam *param, uint32_t withBext) {
    (void)withBext;
    removeWorkFile();
    forgetTagState();
    if (!fp || !param) return kAudioFileErrIO;
    if (param->channels == 0 || param->channels > kDsfMaxChannels || param->rate == 0) return kAudioFileErrFormat;

    uint8_t h[kDsfHeaderBytes] = {};
    std::memcpy(h, "DSD ", 4);
    chunk_putLE64(h + 4, kDsfDsdChunkBytes);
    chunk_putLE64(h + kDsfDsdTotalSize, kDsfHeaderBytes);
    chunk_putLE64(h + kDsfDsdMetaPointer, 0);
    uint8_t *f = h + kDsfDsdChunkBytes;
    std::memcpy(f, "fmt ", 4);
    chunk_putLE64(f + 4, kDsfFmtChunkBytes);
    chunk_putLE32(f + kDsfFmtVersion, 1);
    chunk_putLE32(f + kDsfFmtFormatId, 0);
    chunk_putLE32(f + kDsfFmtChannelType, param->channels);
    chunk_putLE32(f + kDsfFmtChannelNum, param->channels);
    chunk_putLE32(f + kDsfFmtRate, param->rate);
    chunk_putLE32(f + kDsfFmtBits, 1);
    chunk_putLE64(f + kDsfFmtSampleCount, 0);
    chunk_putLE32(f + kDsfFmtBlockSize, kDsfBlockPerChannel);
    uint8_t *d = f + kDsfFmtChunkBytes;
    std::memcpy(d, "data", 4);
    chunk_putLE64(d + 4, 0);
    if (v_writeAt(fp, 0, h, sizeof h) != 0) return kAudioFileErrIO;
    return v_flush(fp) == 0 ? kAudioFileOK : kAudioFileErrIO;
}

// Writes 0x96 over [offset, offset + length).
int gClass_DsfFile::fillIdle(FILE *fp, uint64_t offset, uint64_t length) {
    if (!mSilence) return -1;
    if (offset > static_cast<uint64_t>(INT64_MAX) || v_lseek(fp, static_cast<int64_t>(offset), 0) != 0) return -1;
    while (length > 0) {
        uint32_t n = length > kDsfBlockPerChannel ? kDsfBlockPerChannel : static_cast<uint32_t>(length);
        if (v_write(fp, mSilence.get(), n) != n) return -1;
        length -= n;
    }
    return 0;
}

// Pointer, data size and sample count; each chunk is found by the walk.
int gClass_DsfFile::writeSizes(FILE *fp, uint64_t metaPointer, uint64_t dataSize, uint64_t samples) {
    uint64_t off = 0;
    uint8_t field[8];
    if (mChunk.mChunk_searchSpecifiedChunk(fp, "DSD ", &off, kChunkModeDsf) != 0) return -1;
    chunk_putLE64(field, metaPointer);
    if (v_writeAt(fp, off + kDsfDsdMetaPointer, field, 8) != 0) return -1;
    if (mChunk.mChunk_searchSpecifiedChunk(fp, "data", &off, kChunkModeDsf) != 0) return -1;
    chunk_putLE64(field, dataSize);
    if (v_writeAt(fp, off + 4, field, 8) != 0) return -1;
    if (mChunk.mChunk_searchSpecifiedChunk(fp, "fmt ", &off, kChunkModeDsf) != 0) return -1;
    chunk_putLE64(field, samples);
    if (v_writeAt(fp, off + kDsfFmtSampleCount, field, 8) != 0) return -1;
    return v_flush(fp) == 0 ? 0 : -1;
}

int gClass_DsfFile::updateDataSize(FILE *fp, uint64_t audioBytes, uint64_t samples) {
    if (!fp) return kAudioFileErrIO;
    uint8_t fmt[kDsfFmtChunkBytes];
    if (readFmt(fp, fmt) != 0) return kAudioFileErrIO;
    const uint32_t channels = chunk_getLE32(fmt + kDsfFmtChannelNum);
    if (channels == 0 || channels > kDsfMaxChannels) return kAudioFileErrFormat;
    uint64_t dataHdr = 0;
    if (mChunk.mChunk_searchSpecifiedChunk(fp, "data", &dataHdr, kChunkModeDsf) != 0) return kAudioFileErrIO;
    const uint64_t top = dataHdr + kDsfDataHeaderBytes;

    uint64_t padded = 0, fileSize = 0;
    if (!paddedAudio(audioBytes, channels, &padded) || padded > UINT64_MAX - top - kDsfDataHeaderBytes)
        return kAudioFileErrFormat;
    if (v_getFileSize(fp, &fileSize) != 0) return kAudioFileErrIO;

    // The last block group holds f audio bytes at the start of each
    // channel's block; the rest of each block is padding. A mono writer
    // leaves its last block short, so the padding is written here. The
    // audio itself must be there: sizes never describe audio that is not.
    const uint64_t g = groupBytes(channels);
    const uint64_t f = (audioBytes / channels) % kDsfBlockPerChannel;
    const uint64_t lastGroup = top + (audioBytes / channels / kDsfBlockPerChannel) * g;
    const uint64_t audioEnd = f == 0 ? top + audioBytes : lastGroup + (channels - 1) * kDsfBlockPerChannel + f;
    if (fileSize < top || audioEnd > fileSize) return kAudioFileErrFormat;

    // Whatever follows the padded audio (an old tag) goes, so the tag is
    // written right behind the audio, where the pointer names it.
    const uint64_t tagOffset = top + padded;
    if (fileSize > tagOffset && v_ftruncate(fp, static_cast<int64_t>(tagOffset)) != 0) return kAudioFileErrIO;
    if (f != 0) {
        for (uint32_t i = 0; i < channels; ++i) {
            if (fillIdle(fp, lastGroup + i * kDsfBlockPerChannel + f, kDsfBlockPerChannel - f) != 0)
                return kAudioFileErrIO;
        }
    }

    if (writeSizes(fp, tagOffset, padded + kDsfDataHeaderBytes, samples) != 0) return kAudioFileErrIO;

    // A failed tag write does not fail the size update: the audio is
    // complete. The pointer is then cleared so that no reader looks for a
    // tag that is not there.
    if (saveCueData(fp, 0, 0, 0) != 0) {
        (void)v_ftruncate(fp, static_cast<int64_t>(tagOffset));
        uint64_t off = 0;
        uint8_t zero[8] = {};
        if (mChunk.mChunk_searchSpecifiedChunk(fp, "DSD ", &off, kChunkModeDsf) == 0)
            (void)v_writeAt(fp, off + kDsfDsdMetaPointer, zero, 8);
    }
    (void)updateFileSizeDsf(fp);
    return kAudioFileOK;
}

int gClass_DsfFile::divide(FILE *src, FILE *second, FILE *work, uint64_t pos) {
    (void)work;
    if (!src || !second) return kAudioFileErrIO;
    uint64_t off = 0, dataBytes = 0, audio = 0;
    int rc = searchData(src, &off, &dataBytes, &audio);
    if (rc != 0) return rc;
    const uint32_t channels = chunk_getLE32(mFmt + kDsfFmtChannelNum);
    if (channels == 0 || channels > kDsfMaxChannels) return kAudioFileErrFormat;
    const uint64_t total = chunk_getLE64(mFmt + kDsfFmtSampleCount);
    const uint64_t payload = dataBytes > kDsfDataHeaderBytes ? dataBytes - kDsfDataHeaderBytes : 0;
    // The split must fall between block groups, or the channels of the
    // second part would be shifted against its blocks.
    if (pos > payload || pos % groupBytes(channels) != 0) return kAudioFileErrFormat;

    // Header, then the audio from pos on (the source's tag is replaced).
    if (vfs_editFile(src, second, 0, 0, true, static_cast<int64_t>(off), kEditProgressNone) != 0)
        return kAudioFileErrIO;
    if (vfs_editFile(src, second, off + pos, 0, false, static_cast<int64_t>(payload - pos), kEditProgressEdit) != 0)
        return kAudioFileErrIO;

    uint64_t firstSamples = pos * 8 / channels;
    if (firstSamples > total) firstSamples = total;
    rc = updateDataSize(second, payload - pos, total - firstSamples);
    if (rc != 0) return rc;
    return updateDataSize(src, pos, firstSamples);
}

// Reads one block of a channel: available bytes (at most 4096) of audio,
// the rest of the block 0x96.
int gClass_DsfFile::readBlock(FILE *fp, uint64_t offset, uint64_t available, uint8_t *block) {
    uint32_t n = available >= kDsfBlockPerChannel ? kDsfBlockPerChannel : static_cast<uint32_t>(available);
    if (n > 0 && v_readAt(fp, offset, block, n) != 0) return -1;
    if (n < kDsfBlockPerChannel) std::memset(block + n, kDsdIdleByte, kDsfBlockPerChannel - n);
    return 0;
}

// Writes n bytes of channel i into fp's audio (starting at top) from the
// channel's byte k on, across block boundaries.
int gClass_DsfFile::writeChannelBytes(FILE *fp, uint64_t top, uint32_t channels, uint32_t i, uint64_t k,
                                      const uint8_t *bytes, uint64_t n) {
    while (n > 0) {
        const uint64_t room = kDsfBlockPerChannel - k % kDsfBlockPerChannel;
        const uint32_t len = static_cast<uint32_t>(n < room ? n : room);
        if (v_writeAt(fp, channelByteAt(top, channels, i, k), bytes, len) != 0) return -1;
        bytes += len;
        k += len;
        n -= len;
    }
    return 0;
}

int gClass_DsfFile::combine(FILE *first, FILE *second, FILE *work, const tBwfHdrParam *param, uint32_t fileNo) {
    (void)work;
    (void)fileNo;
    if (!first || !second || !param || !mBlock || !mSilence) return kAudioFileErrIO;
    const uint32_t c = param->channels;
    if (c == 0 || c > kDsfMaxChannels) return kAudioFileErrFormat;

    uint64_t off1 = 0, data1 = 0, a = 0, off2 = 0, data2 = 0, b = 0;
    int rc = searchData(first, &off1, &data1, &a);
    if (rc != 0) return kAudioFileErrIO;
    uint8_t fmt1[kDsfFmtChunkBytes];
    std::memcpy(fmt1, mFmt, sizeof fmt1);
    const uint64_t n1 = mHeldSamples;
    rc = searchData(second, &off2, &data2, &b);
    if (rc != 0) return kAudioFileErrIO;
    const uint64_t n2 = mHeldSamples;
    // Joining files of other channel counts or rates would make noise.
    if (chunk_getLE32(fmt1 + kDsfFmtChannelNum) != c || chunk_getLE32(mFmt + kDsfFmtChannelNum) != c ||
        chunk_getLE32(fmt1 + kDsfFmtRate) != chunk_getLE32(mFmt + kDsfFmtRate))
        return kAudioFileErrFormat;
    // searchData cut the samples to the data chunk; the headers' counts must
    // agree with it, or the joined file would claim audio it lacks.
    if (chunk_getLE64(fmt1 + kDsfFmtSampleCount) != n1 || chunk_getLE64(mFmt + kDsfFmtSampleCount) != n2)
        return kAudioFileErrFormat;
    if (n1 > UINT64_MAX - n2) return kAudioFileErrFormat;
    const uint64_t total = n1 + n2;
    const uint64_t q2 = bytesOfSamples(n2);
    const uint64_t bytesAll = bytesOfSamples(total);
    if ((bytesAll + kDsfBlockPerChannel - 1) / kDsfBlockPerChannel > (UINT64_MAX - off1) / groupBytes(c) - 1)
        return kAudioFileErrFormat;

    // Each channel is one stream of bits: second's samples follow first's
    // last sample, in the same byte when first ends inside one. Then every
    // byte of second moves up by s bits (DSF keeps the earliest sample in
    // the least significant bit), the carry going into the next byte.
    const uint32_t s = static_cast<uint32_t>(n1 % 8);
    const uint64_t base = n1 / 8;  // first byte of each channel that changes
    uint8_t carry[kDsfMaxChannels] = {};
    if (s != 0) {
        for (uint32_t i = 0; i < c; ++i) {
            if (v_readAt(first, channelByteAt(off1, c, i, base), &carry[i], 1) != 0) return kAudioFileErrIO;
            carry[i] = static_cast<uint8_t>(carry[i] & ((1u << s) - 1));
        }
    }
    uint8_t *block = mBlock.get();
    const uint64_t groups2 = (q2 + kDsfBlockPerChannel - 1) / kDsfBlockPerChannel;
    for (uint64_t k = 0; k < groups2; ++k) {
        const uint64_t n = std::min<uint64_t>(q2 - k * kDsfBlockPerChannel, kDsfBlockPerChannel);
        const uint64_t at = base + k * kDsfBlockPerChannel;  // where these bytes begin in the joined stream
        for (uint32_t i = 0; i < c; ++i) {
            if (readBlock(second, off2 + (c * k + i) * uint64_t{kDsfBlockPerChannel}, n, block) != 0)
                return kAudioFileErrIO;
            if (s != 0) {
                for (uint64_t m = 0; m < n; ++m) {
                    const uint8_t in = block[m];
                    block[m] = static_cast<uint8_t>(carry[i] | (in << s));
                    carry[i] = static_cast<uint8_t>(in >> (8 - s));
                }
            }
            if (at + n == bytesAll) block[n - 1] = completeLastByte(block[n - 1], total);
            if (writeChannelBytes(first, off1, c, i, at, block, n) != 0) return kAudioFileErrIO;
        }
        reportEditProgress(static_cast<int>((k + 1) * 100 / groups2));
    }
    // The bits shifted out of second's last byte make one more byte.
    if (s != 0 && base + q2 < bytesAll) {
        for (uint32_t i = 0; i < c; ++i) {
            const uint8_t last = completeLastByte(carry[i], total);
            if (writeChannelBytes(first, off1, c, i, base + q2, &last, 1) != 0) return kAudioFileErrIO;
        }
    }

    // The sizes count every byte of each channel and the samples of both
    // files; the rest of the last block group becomes padding, and what lay
    // behind it (the rest of first's old tag) is cut before the tag is
    // written again.
    rc = updateDataSize(first, bytesAll * c, total);
    if (rc != 0) return rc;
    return updateFileSizeDsf(first);
}

int gClass_DsfFile::saveCueDataNew(FILE *fp, int existing, int listNo, uint64_t totalSamples) {
    return saveCueData(fp, existing, listNo, totalSamples);
}

int gClass_DsfFile::setStartSample(FILE *fp, uint64_t startSample) {
    (void)fp;
    (void)startSample;
    return kAudioFileErrIO;
}

int gClass_DsfFile::getStartSample(FILE *fp, uint64_t *startSample) {
    (void)fp;
    (void)startSample;
    return kAudioFileErrIO;
}

uint32_t gClass_DsfFile::getReserveSize() {
    return kDsfReserveSize + static_cast<uint32_t>(vfs_getCurrentClusterSize());
}

int gClass_DsfFile::searchSpecifiedChunk(FILE *fp, const char *id, uint64_t *offset) {
    return mChunk.mChunk_searchSpecifiedChunk(fp, id, offset, kChunkModeDsf) == 0 ? kAudioFileOK : kAudioFileErrIO;
}

// ---------------------------------------------------------------------------
// Further operations

int gClass_DsfFile::updateFileSizeDsf(FILE *fp) {
    uint64_t size = 0;
    if (!fp || v_getFileSize(fp, &size) != 0) return kAudioFileErrFormat;
    return updateDsdFileSize(fp, size, kDsfSizeSet);
}

int gClass_DsfFile::updateDsdFileSize(FILE *fp, uint64_t value, uint32_t how) {
    uint64_t off = 0;
    if (!fp || mChunk.mChunk_searchSpecifiedChunk(fp, "DSD ", &off, kChunkModeDsf) != 0) return kAudioFileErrIO;
    uint8_t dsd[kDsfDsdChunkBytes];
    if (v_readAt(fp, off, dsd, sizeof dsd) != 0) return kAudioFileErrIO;
    uint64_t now = chunk_getLE64(dsd + kDsfDsdTotalSize);
    if (how == kDsfSizeAdd) {
        if (value > UINT64_MAX - now) return kAudioFileErrIO;
        now += value;
    } else if (how == kDsfSizeSubtract) {
        if (value > now) return kAudioFileErrIO;
        now -= value;
    } else {
        now = value;
    }
    chunk_putLE64(dsd + kDsfDsdTotalSize, now);
    if (v_writeAt(fp, off, dsd, sizeof dsd) != 0) return kAudioFileErrIO;
    return v_flush(fp) == 0 ? kAudioFileOK : kAudioFileErrIO;
}

wchar16 *gClass_DsfFile::w_strcpy_temp(wchar16 *dst, const wchar16 *src) { return w_strcpy(dst, src); }
