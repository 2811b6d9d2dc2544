/*
 * Copies chosen channels out of one audio file, or interleaves two mono files, moving the audio
 * bytes without decoding them. polyToMonoSte first picks the reader and writer for the file type,
 * because opening a source or an output depends on that choice, then opens the sources and hands
 * them to split or join. Both write a header, append the audio in small steps and let finishOutput
 * set the final sizes. The abort flag is polled after each step's write, and a failure during the
 * copy closes and removes the output.
 */
#include "audiofile/jobs/poly2monoste.h"

#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <memory>
#include <new>

#include "audiofile/audiohelpers.h"
#include "audiofile/chunkutil.h"
#include "audiofile/dsdlayout.h"
#include "audiofile/jobs/jobutil.h"
#include "audiofile/vfile.h"

namespace {

// Memory from _aligned_malloc must go back through _aligned_free; the default deleter would be
// wrong for it.
struct SplitAlignedFree {
    void operator()(void *p) const { _aligned_free(p); }
};
using Buffer = std::unique_ptr<uint8_t, SplitAlignedFree>;

// Gives an empty Buffer when the allocation fails, so callers test it before use.
Buffer allocBuffer() { return Buffer(static_cast<uint8_t *>(_aligned_malloc(kPoly2MonosteBufBytes, 32))); }

// A null flag means the job cannot be aborted. Relaxed order is enough because the flag guards no
// other data.
bool aborted(const std::atomic<bool> *abort) { return abort && abort->load(std::memory_order_relaxed); }

// The file behind path, or an empty text when there is none.
QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace

// One source file, open for reading.
struct ClassPoly2Monoste::Source {
    FILE *fp = nullptr;
    // Kept so that split and join can compare it with the output path before that file is
    // replaced.
    QString path;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint32_t channels = 0;
    uint16_t formatTag = 0;  // WAV: 1 integer, 3 float (an extensible file's sub-format)
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    uint64_t audioBytes = 0;
    uint64_t samples = 0;  // per channel
    uint64_t left = 0;     // audio bytes not read yet (join)
    Source() = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    ~Source() { v_close(fp); }
};

// One output file being written.
struct ClassPoly2Monoste::Output {
    FILE *fp = nullptr;
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    // Only a file still open is left for this: finishOutput and the failure paths set fp to null
    // after closing, so the stream is not closed twice.
    ~Output() { v_close(fp); }
};

namespace {

// Bytes of one channel's copy unit and the samples it holds, by file type.
struct Unit {
    uint32_t bytes;
    uint32_t samples;
};

// A 24-bit WAV gives 3 bytes for 1 sample, and a DSF block 4096 bytes for 32768 samples. Copying
// whole units keeps samples and blocks intact.
Unit unitOf(int type, uint32_t bits) {
    switch (type) {
    case kAudioFileDSF: return {kDsfBlockPerChannel, kDsfBlockPerChannel * 8};
    case kAudioFileDSDIFF:
    case kAudioFileWSD: return {1, 8};
    default: return {bits / 8, 1};
    }
}

}  // namespace

// A part size of 0 becomes 1, which join then raises to one whole unit, so each part makes
// progress.
ClassPoly2Monoste::ClassPoly2Monoste(uint64_t partBytes) : mPartBytes(partBytes ? partBytes : 1) {}

ClassPoly2Monoste::~ClassPoly2Monoste() = default;

int ClassPoly2Monoste::apply(const QString &out, const QString &src, const QString &src2,
                             const std::atomic<bool> *abort, int *progress, const tPoly2MonosteParam &param) {
    return polyToMonoSte(out, src, src2, abort, progress, param);
}

void ClassPoly2Monoste::paddingData(uint8_t *buffer, uint8_t byte, uint32_t length) const {
    if (length) std::memset(buffer, mPadMode ? byte : 0, length);
}

// Must succeed before openSource, openOutput or finishOutput runs, since they use mReader, mWriter
// and mType.
int ClassPoly2Monoste::chooseHandlers(int fileType) {
    switch (fileType) {
    case kAudioFileWAV:
        mReader = &mWav;
        mWriter = &mWav;
        break;
    case kAudioFileDSF:
        mReader = &mDsf;
        mWriter = &mDsf;
        break;
    case kAudioFileDSDIFF:
        mReader = &mDsdiff;
        mWriter = &mDsdiff;
        break;
    case kAudioFileWSD:
        mReader = &mWsd;
        mWriter = &mDsdiff;  // WSD is not written here; its audio goes into DSDIFF
        break;
    default: return kPoly2MonosteErrParam;
    }
    mType = fileType;
    mPadMode = fileType != kAudioFileWAV;
    return kPoly2MonosteOK;
}

// Leaves the file positioned at its first audio byte. On failure the Source still owns the opened
// file and closes it when it goes out of scope.
int ClassPoly2Monoste::openSource(Source &s, const QString &path) {
    s.path = path;
    s.fp = jobs_open(path, "rb");
    if (!s.fp) return kPoly2MonosteErrIO;
    tRiffStatus kind = kRiffStatusUnknown;
    if (mReader->checkHeader(s.fp, &kind) != kAudioFileOK ||
        mReader->searchFmtChunk(s.fp, &s.rate, &s.bits, &s.channels, &s.formatTag) != kAudioFileOK ||
        mReader->searchData(s.fp, &s.dataOffset, &s.dataBytes, &s.audioBytes) != kAudioFileOK)
        return kPoly2MonosteErrIO;
    // Channels and bits are divisors below, so zero values are refused here first.
    if (s.channels == 0 || s.rate == 0) return kPoly2MonosteErrParam;
    if (mType == kAudioFileWAV) {
        if (s.bits < 8 || s.bits > 64 || s.bits % 8 != 0) return kPoly2MonosteErrParam;
    } else if (s.bits != 1) {
        return kPoly2MonosteErrParam;
    }
    // For example, 4000 bytes of 16-bit stereo give 4000 * 8 / (2 * 16) = 1000 samples per
    // channel.
    s.samples = s.audioBytes * 8 / (uint64_t{s.channels} * s.bits);
    s.left = s.audioBytes;
    if (mType == kAudioFileDSF) {
        // A DSF channel may end inside a byte; that byte holds samples too.
        s.samples = mDsf.heldSamples();
        // Rounds up to whole bytes: 100001 samples of a mono file need 12501 bytes, the last
        // holding one sample.
        s.left = (s.samples + 7) / 8 * s.channels;
    }
    // Split and join read sequentially from here and do not seek again.
    return v_lseek(s.fp, static_cast<int64_t>(s.dataOffset), 0) == 0 ? kPoly2MonosteOK : kPoly2MonosteErrIO;
}

// dataBytes serves only to choose the header kind; the sizes are set later by finishOutput.
int ClassPoly2Monoste::openOutput(Output &o, const QString &path, uint32_t channels, const Source &like,
                                  uint64_t dataBytes) {
    tBwfHdrParam p{};
    p.channels = static_cast<uint16_t>(channels);
    p.bits = static_cast<uint16_t>(like.bits);
    p.rate = like.rate;
    p.stereo = channels != 1 ? 1 : 0;
    p.integer32 = like.formatTag == 1 ? 1 : 0;
    // A RIFF header cannot state 4 GiB; the header kind cannot change later.
    p.rf64 = (mType == kAudioFileWAV && jobs_wavNeedsRf64(dataBytes)) ? 1 : 0;
    // This empties an existing file, so callers must rule out that path is one of the sources
    // beforehand.
    o.fp = jobs_open(path, "wb+");
    if (!o.fp) return kPoly2MonosteErrIO;
    // The audio is appended, so writing has to start behind the header.
    if (mWriter->createHeader(o.fp, &p, 1) != kAudioFileOK || v_lseek(o.fp, 0, 2) != 0) return kPoly2MonosteErrIO;
    return kPoly2MonosteOK;
}

int ClassPoly2Monoste::finishOutput(Output &o, uint64_t bytes, uint64_t samples) {
    if (mWriter->updateDataSize(o.fp, bytes, samples) != kAudioFileOK || v_flush(o.fp) != 0) return kPoly2MonosteErrIO;
    // Buffered data can still fail to reach the disk at close, so the result counts. The stream is
    // gone either way, hence fp is cleared before the check.
    const int rc = std::fclose(o.fp);
    o.fp = nullptr;
    return rc == 0 ? kPoly2MonosteOK : kPoly2MonosteErrIO;
}

int ClassPoly2Monoste::polyToMonoSte(const QString &out, const QString &src, const QString &src2,
                                     const std::atomic<bool> *abort, int *progress, const tPoly2MonosteParam &param) {
    int rc = chooseHandlers(param.fileType);
    if (rc != kPoly2MonosteOK) return rc;

    Source a;
    if ((rc = openSource(a, src)) != kPoly2MonosteOK) return rc;
    std::unique_ptr<Source> b;
    if (param.twoSources) {
        b.reset(new (std::nothrow) Source);
        if (!b) return kPoly2MonosteErrIO;
        if ((rc = openSource(*b, src2)) != kPoly2MonosteOK) return rc;
    }
    rc = param.twoSources ? join(out, a, *b, abort, progress, param) : split(out, a, abort, progress, param);
    if (rc == kPoly2MonosteOK) jobs_storeProgress(progress, 100);  // also for a source without audio
    return rc;
}

int ClassPoly2Monoste::split(const QString &out, Source &src, const std::atomic<bool> *abort, int *progress,
                             const tPoly2MonosteParam &param) {
    // An output that does not exist yet has an empty canonical path and cannot be the source. The
    // test must precede openOutput, which would empty the source.
    const QString written = canonical(out);
    if (!written.isEmpty() && written == canonical(src.path)) return kPoly2MonosteErrParam;

    const Unit unit = unitOf(mType, src.bits);
    const uint64_t frameBytes = uint64_t{src.channels} * unit.bytes;
    const bool batched = mType != kAudioFileDSF;
    // Batched types may have frames of up to 24576 / 32 = 768 bytes; DSF, copied one block group
    // at a time, may have 6 channels.
    if (frameBytes * (batched ? kPoly2MonosteBatch : 1) > kPoly2MonosteBufBytes) return kPoly2MonosteErrParam;

    uint32_t outChannels = 1;
    uint32_t first = 0;  // first channel copied
    // Signed 64 bits keep a negative index negative in the comparisons with unsigned counts, and 2
    // * ch cannot overflow.
    const int64_t ch = param.channel;
    if (param.stereo) {
        // With 5 channels, pair 1 takes channels 2 and 3, while pair 2 equals 5 / 2 and takes
        // channel 4 alone as mono.
        if (src.channels % 2 == 1 && ch == src.channels / 2) {
            first = src.channels - 1;  // the last, incomplete pair: its one channel
        } else if (ch >= 0 && 2 * ch + 1 < src.channels) {
            outChannels = 2;
            first = static_cast<uint32_t>(2 * ch);
        } else {
            return kPoly2MonosteErrParam;
        }
    } else {
        if (ch < 0 || ch >= src.channels) return kPoly2MonosteErrParam;
        first = static_cast<uint32_t>(ch);
    }

    // Whole frames only. DSF stores the last block group whole (padded), so
    // it counts even when the stated audio ends inside it, a partial last
    // byte included.
    uint64_t frames = src.audioBytes / frameBytes;
    uint64_t samples = frames * unit.samples;
    if (mType == kAudioFileDSF) {
        const uint64_t payload = src.dataBytes > kDsfDataHeaderBytes ? src.dataBytes - kDsfDataHeaderBytes : 0;
        // 40000 samples fill 5000 bytes, so 2 blocks per channel are copied, and the sample count
        // of 65536 is cut back to 40000 below. Frames are also limited to what the data chunk
        // holds.
        frames = ((src.samples + 7) / 8 + unit.bytes - 1) / unit.bytes;
        if (frames > payload / frameBytes) frames = payload / frameBytes;
        samples = frames * unit.samples;
        if (samples > src.samples) samples = src.samples;
    }
    const uint64_t outFrameBytes = uint64_t{outChannels} * unit.bytes;

    Buffer in = allocBuffer(), gather = allocBuffer();
    if (!in || !gather) return kPoly2MonosteErrIO;

    Output o;
    int rc = openOutput(o, out, outChannels, src, frames * outFrameBytes);
    if (rc == kPoly2MonosteOK) {
        const uint64_t skip = uint64_t{first} * unit.bytes;
        uint64_t remaining = frames, bytesOut = 0;
        while (remaining > 0) {
            // Full batches come first, then single frames: 70 frames take two batches of 32 and 6
            // single steps.
            const uint32_t k = (batched && remaining >= kPoly2MonosteBatch) ? kPoly2MonosteBatch : 1;
            const uint32_t inBytes = static_cast<uint32_t>(k * frameBytes);
            const uint32_t outBytes = static_cast<uint32_t>(k * outFrameBytes);
            if (v_read(src.fp, in.get(), inBytes) != inBytes) {
                rc = kPoly2MonosteErrIO;
                break;
            }
            // For pair 1 of a 6-channel 16-bit WAV, frames are 12 bytes and skip is 4, so bytes 4
            // to 7 of each frame are gathered.
            for (uint32_t i = 0; i < k; ++i)
                std::memcpy(gather.get() + i * outFrameBytes, in.get() + i * frameBytes + skip, outFrameBytes);
            if (v_write(o.fp, gather.get(), outBytes) != outBytes) {
                rc = kPoly2MonosteErrIO;
                break;
            }
            bytesOut += outBytes;
            remaining -= k;
            jobs_storeProgress(progress, static_cast<int>(100 - remaining * 100 / frames));
            if (aborted(abort)) {
                rc = kPoly2MonosteErrIO;
                break;
            }
        }
        if (rc == kPoly2MonosteOK) rc = finishOutput(o, bytesOut, samples);
    }
    if (rc != kPoly2MonosteOK) {
        // Closed before the removal, since Windows normally refuses to delete a file that is still
        // open.
        v_close(o.fp);
        o.fp = nullptr;
        jobs_remove(out);
    }
    return rc;
}

int ClassPoly2Monoste::join(const QString &out, Source &a, Source &b, const std::atomic<bool> *abort, int *progress,
                            const tPoly2MonosteParam &param) {
    if (a.channels != 1 || b.channels != 1 || a.bits != b.bits || a.rate != b.rate ||
        (mType == kAudioFileWAV && a.formatTag != b.formatTag))
        return kPoly2MonosteErrParam;

    const Unit unit = unitOf(mType, b.bits);
    const bool batched = mType != kAudioFileDSF;
    const uint64_t larger = a.left > b.left ? a.left : b.left;
    // Rounded up so that a last partial unit is kept: DSF sources of 5000 and 9000 bytes need 3
    // blocks, and the shorter one's second block gets 904 bytes read and 3192 padded.
    const uint64_t totalUnits = (larger + unit.bytes - 1) / unit.bytes;
    // The longer source's samples, each to the last: a DSF channel may end
    // inside a byte.
    const uint64_t totalSamples = a.samples > b.samples ? a.samples : b.samples;
    // Parts hold whole units: a part boundary inside a sample would shift
    // every sample of the next part.
    uint64_t unitsPerPart = mPartBytes / unit.bytes;
    if (unitsPerPart == 0) unitsPerPart = 1;

    const QString srcA = canonical(a.path), srcB = canonical(b.path);
    auto clashes = [&](const QString &path) {
        const QString c = canonical(path);
        return !c.isEmpty() && (c == srcA || c == srcB);
    };

    Buffer bufA = allocBuffer(), bufB = allocBuffer(), inter = allocBuffer();
    if (!bufA || !bufB || !inter) return kPoly2MonosteErrIO;

    // The starting value matters only for a source without audio; otherwise the last byte read
    // replaces it.
    uint8_t pad[2] = {kDsdIdleByte, kDsdIdleByte};
    Source *const srcs[2] = {&a, &b};
    uint8_t *const bufs[2] = {bufA.get(), bufB.get()};

    QStringList written;
    Output o;
    int rc = kPoly2MonosteOK;
    uint64_t done = 0;  // units taken from each source
    int partNo = 0;
    QString path = out;
    // Runs at least once, so two empty sources still give one output file with a header and no
    // audio.
    do {
        // Later part names are built from the parameters and could also hit a source, so each path
        // is tested. The test comes before the path enters written, or the cleanup would delete
        // that source.
        if (clashes(path)) {
            rc = kPoly2MonosteErrParam;
            break;
        }
        const uint64_t partUnits = totalUnits - done < unitsPerPart ? totalUnits - done : unitsPerPart;
        written.append(path);
        if ((rc = openOutput(o, path, 2, b, partUnits * unit.bytes * 2)) != kPoly2MonosteOK) break;

        uint64_t left = partUnits;
        while (left > 0 && rc == kPoly2MonosteOK) {
            const uint32_t k = (batched && left >= kPoly2MonosteBatch) ? kPoly2MonosteBatch : 1;
            const uint32_t want = k * unit.bytes;
            for (int s = 0; s < 2; ++s) {
                const uint32_t have = srcs[s]->left < want ? static_cast<uint32_t>(srcs[s]->left) : want;
                if (have && v_read(srcs[s]->fp, bufs[s], have) != have) {
                    // Leaves only the loop over the two sources; the check after it ends the
                    // copying.
                    rc = kPoly2MonosteErrIO;
                    break;
                }
                // A DSD source that has run out goes on with its last byte.
                if (have) pad[s] = bufs[s][have - 1];
                paddingData(bufs[s] + have, pad[s], want - have);
                srcs[s]->left -= have;
            }
            if (rc != kPoly2MonosteOK) break;
            for (uint32_t i = 0; i < k; ++i) {
                // Units alternate, first source in the even slots and second in the odd ones,
                // which makes the first the left channel.
                std::memcpy(inter.get() + (2 * i) * unit.bytes, bufA.get() + i * unit.bytes, unit.bytes);
                std::memcpy(inter.get() + (2 * i + 1) * unit.bytes, bufB.get() + i * unit.bytes, unit.bytes);
            }
            if (v_write(o.fp, inter.get(), 2 * want) != 2 * want) {
                rc = kPoly2MonosteErrDiskFull;
                break;
            }
            left -= k;
            done += k;
            // done runs on across parts, so the percentage covers the whole join.
            jobs_storeProgress(progress, static_cast<int>(done * 100 / totalUnits));
            if (aborted(abort)) rc = kPoly2MonosteErrIO;
        }
        if (rc != kPoly2MonosteOK) break;
        // With parts of 2 DSF blocks and 100000 samples, the first part states 65536 samples and
        // the second the remaining 34464, although its blocks are padded to full size.
        const uint64_t before = (done - partUnits) * unit.samples;
        const uint64_t partSamples =
            totalSamples - before < partUnits * unit.samples ? totalSamples - before : partUnits * unit.samples;
        if ((rc = finishOutput(o, partUnits * unit.bytes * 2, partSamples)) != kPoly2MonosteOK) break;
        path = param.folder + "/" + param.baseName + "_" + QString::number(++partNo) + param.extension;
    } while (done < totalUnits);

    if (rc != kPoly2MonosteOK) {
        v_close(o.fp);
        o.fp = nullptr;
        // Parts already finished go too, so a failed join leaves no incomplete set behind.
        for (const QString &p : written) jobs_remove(p);
    }
    return rc;
}
