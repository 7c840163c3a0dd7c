/*
 * Loads a firmware image onto one device by its MAC. LoadFirmware rejects a missing or broadcast
 * MAC, reads the whole file through ReadFirmwareImage, and picks the adapter: the default NIC, or
 * the one FindDevice reports. It then resets the device at most three times toward its boot loader
 * and opens one handle for the block writes and BOOT_GO. Finally it queries the device until it
 * reports a non-zero status byte. Progress goes through the one process-wide gMacProgress, and the
 * exported C entry maps the result to a KSStatus.
 */
#include "firmware.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "device_ops.h"
#include "discovery.h"
#include "kslib.h"
#include "platform/trace.h"
#include "port.h"
#include "progress.h"

namespace ks::lib {
namespace {

using ks::platform::LibError;
using ks::platform::LibTrace;

// Bit 0 of the reply's status byte is checked after each reset, and the loop leaves at the first
// reply with that bit clear.
constexpr int kBootLoaderResets = 3;
// Used only after a reset whose follow-up query got no answer, before the next reset or the write
// phase.
constexpr uint32_t kResetRetryPauseMs = 2000;
// Each block is sent at most this many times, and each send waits up to kAckWaitMs, so one block
// can hold the load for about 6 seconds before it fails.
constexpr int kSendsPerBlock = 3;
constexpr uint32_t kAckWaitMs = 2000;
// After BOOT_GO, queries stop at the first non-zero status; ten zero results fail the load.
constexpr int kQueriesAfterGo = 10;
// Offset of the status byte in an ID reply, the same byte StoreIdentity copies into record byte 6.
constexpr std::size_t kStatusOffset = 26;

// Shared by every MAC load for the life of the library.
ProgressOnChange gMacProgress;

// Owns one POSIX descriptor and closes it on destruction when it is non-negative, so -1 from a
// failed open is never closed. Copying is deleted so that two owners never close one descriptor.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The trace-only checksum: the 32-bit sum of the image's whole words, each read big-endian.
uint32_t WordSum(const uint8_t* bytes, uint32_t size) {
    uint32_t sum = 0;
    // Only whole words count: for a 10-byte image the words at 0 and 4 are added and bytes 8-9 are
    // skipped. The unsigned sum wraps modulo 2^32.
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        sum += uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
               bytes[i + 3];
    }
    return sum;
}

// The filter AwaitFrame applies to each received frame. A frame passes only if it is an ADMIN boot
// packet from `mac` and then passes every CheckBootWriteAck test; each rejection is traced under
// the block category with the value that failed.
bool AcceptBootAck(const uint8_t* frame, std::size_t length, const uint8_t* mac) {
    if (!AcceptFromDevice(frame, length, mac, kAdminBootPacket, kTraceFirmwareBlocks,
                          "Not ADMIN_BOOT_PACKET\n")) {
        return false;
    }
    const BootAckCheck check = CheckBootWriteAck(frame, length);
    switch (check.result) {
        case BootAck::WrongMarker:
            LibTrace(kTraceFirmwareBlocks, "Not Tidle\n");
            return false;
        case BootAck::WrongLength:
            LibTrace(kTraceFirmwareBlocks, "Length incorrect = %04X\n", check.found);
            return false;
        case BootAck::WrongCommand:
            LibTrace(kTraceFirmwareBlocks, "BootCommand incorrect = %02X\n", check.found);
            return false;
        case BootAck::WrongChecksum:
            LibTrace(kTraceFirmwareBlocks,
                     "Boot Packet Write Loader Reply check sum error, rx = %02X, calculated = %02X\n",
                     check.found, check.calculated);
            return false;
        case BootAck::Accepted:
            break;
    }
    return true;
}

// Every block written and acknowledged, in order; false at the first block that is not.
bool WriteBlocks(DriverHandle& handle, const uint8_t* mac, const FirmwareImage& image, uint8_t* request,
                 uint8_t* reply, KSProgressCallback progress) {
    // Targets are the model row's load base plus the image offset. For example, a 2500-byte image
    // with base 0x00100000 goes out as blocks of 1000, 1000 and 500 bytes at 0x00100000,
    // 0x001003E8 and 0x001007D0.
    const uint32_t base = LoadBase(mac);
    uint64_t written = 0;
    for (uint32_t offset = 0; offset < image.size; offset += kFirmwareBlockSize) {
        // n never exceeds kFirmwareBlockSize, which equals kBootWriteMax, so BuildBootWrite always
        // accepts it.
        const std::size_t n = std::min<std::size_t>(kFirmwareBlockSize, image.size - offset);
        const uint32_t target = base + offset;
        BuildBootWrite(std::span<uint8_t, kBootFrameSize>(request, kBootFrameSize), mac, target,
                       image.bytes.get() + offset, n);
        bool acknowledged = false;
        for (int send = 0; send < kSendsPerBlock && !acknowledged; ++send) {
            SendFrame(handle, request, kBootFrameSize);
            std::size_t length = 0;
            acknowledged =
                AwaitFrame(handle, kAckWaitMs, 1, reply, length,
                           [mac](const uint8_t* f, std::size_t len) { return AcceptBootAck(f, len, mac); });
        }
        if (!acknowledged) {
            LibError(kTraceErrors,
                     "Last packet %p at firware buf offset 0x%x was not sent or acknowledged correctly\n",
                     static_cast<const void*>(image.bytes.get() + offset), offset);
            return false;
        }
        LibTrace(kTraceFirmwareBlocks, "ADMIN_BOOT_PACKET Write Mem Ldr Reply Pkt for code offset %08X\n",
                 target);
        // Progress is reported only after a block is acknowledged. An empty image runs no block
        // and reports nothing.
        written += n;
        gMacProgress.Report(progress, FirmwareProgress(image.size, written));
    }
    return true;
}

// One device query on `adapter` into the zeroed `reply`; the status byte, 0 when it did not answer.
uint8_t QueryStatus(const uint8_t* mac, int adapter, uint8_t* reply) {
    // Zeroing first means a failed or short query cannot leave an earlier reply's status byte
    // behind.
    std::memset(reply, 0, kMaxFrameSize);
    DeviceReply answer{reply, kMaxFrameSize};
    if (!QueryDevice(mac, adapter, answer)) {
        LibError(kTraceErrors,
                 "Cannot receive a query from the device at MAC address %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(mac));
        return 0;
    }
    // A reply that ends at or before offset 26 counts as status 0, the same as no answer.
    return answer.length > kStatusOffset ? reply[kStatusOffset] : 0;
}

bool LoadFirmware(const uint8_t* mac, const char* path, KSProgressCallback progress) {
    LibTrace(kTraceMacFirmware, "RavelinkLoadFirmware\n");
    if (IsMissingOrBroadcast(mac)) {
        LibError(kTraceErrors, "Invalid destination address: %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(MacForTrace(mac)));
        return false;
    }
    FirmwareImage image;
    if (!ReadFirmwareImage(path, image)) {
        LibError(kTraceErrors, "Cannot read firmware file %s\n", path ? path : "");
        return false;
    }
    // Not zeroed here, because every builder zeroes the whole frame before writing it.
    std::unique_ptr<uint8_t[]> request(new (std::nothrow) uint8_t[kBootFrameSize]);
    if (!request) {
        LibError(kTraceErrors, "Cannot allocate memory for txPkt\n");
        return false;
    }
    std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[kMaxFrameSize]());
    if (!reply) {
        LibError(kTraceErrors, "Cannot allocate memory for rxPkt\n");
        return false;
    }

    // A default NIC index of -1 means none is set; any other value restricts the first query to
    // that adapter, while FindDevice searches and reports where the device answered.
    int adapter = DefaultNicIndex();
    DeviceReply found{reply.get(), kMaxFrameSize};
    if (adapter >= 0) {
        if (!QueryDevice(mac, adapter, found)) {
            LibError(kTraceErrors,
                     "Cannot receive a query from the device at MAC address %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(mac));
            return false;
        }
    } else {
        if (!FindDevice(mac, found)) {
            LibError(kTraceErrors, "Failed to find the device with Mac Addr %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(mac));
            return false;
        }
        adapter = found.adapter;
    }
    LibTrace(kTraceReset, "Bound NIC = %s\n", ToUtf8(AdapterName(adapter)).c_str());

    // Into the boot loader; a device that keeps reporting its application after the third reset is loaded
    // anyway, and one that does not answer is taken to be rebooting into the loader.
    for (int reset = 0; reset < kBootLoaderResets; ++reset) {
        SendResetOn(adapter, mac);
        // Zeroing makes a query that fails leave status 0, which ends the reset loop, so a silent
        // device is treated as rebooting into the loader.
        std::memset(reply.get(), 0, kMaxFrameSize);
        DeviceReply answer{reply.get(), kMaxFrameSize};
        if (!QueryDevice(mac, adapter, answer)) {
            LibError(kTraceErrors,
                     "Cannot receive a query from the device at MAC address %02X:%02X:%02X:%02X:%02X:%02X\n",
                     KS_MAC_ARGS(mac));
            Pause(kResetRetryPauseMs);
        }
        if ((reply[kStatusOffset] & 1) == 0) {
            break;
        }
    }

    {
        // The handle lives only in this block, so it is released before the status queries, which
        // go through QueryDevice.
        Handle handle = OpenAdapter(adapter);
        if (!handle) {
            return false;
        }
        PostReceiveRing(*handle);
        if (!WriteBlocks(*handle, mac, image, request.get(), reply.get(), progress)) {
            return false;
        }
        // BOOT_GO reuses the request buffer and waits for no acknowledgment; success is judged
        // only by the later status queries.
        BuildGo(std::span<uint8_t, kBootFrameSize>(request.get(), kBootFrameSize), mac);
        SendFrame(*handle, request.get(), kBootFrameSize);
    }

    uint8_t status = 0;
    for (int query = 0; query < kQueriesAfterGo && status == 0; ++query) {
        status = QueryStatus(mac, adapter, reply.get());
    }
    if (status == 0) {
        LibError(kTraceErrors,
                 "Could not load firmware to the device at MAC address %02X:%02X:%02X:%02X:%02X:%02X\n",
                 KS_MAC_ARGS(mac));
        return false;
    }
    LibTrace(kTraceMacFirmware,
             "Successful firmware load to the device at MAC address %02X:%02X:%02X:%02X:%02X:%02X\n",
             KS_MAC_ARGS(mac));
    return true;
}

}  // namespace

bool ReadFirmwareImage(const char* path, FirmwareImage& image) {
    // A null path skips open and gets -1, so it is reported like an unopenable file.
    FileDescriptor file(path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1);
    if (file.get() < 0) {
        LibError(kTraceErrors, "Cannot open file \"%s\"\n", path ? path : "");
        return false;
    }
    struct stat info {};
    // Only regular files are taken. The INT32_MAX cap keeps the size within the int casts used in
    // the traces below.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        LibError(kTraceErrors, "Invalid file size for file \"%s\"\n", path);
        return false;
    }
    const uint32_t size = uint32_t(info.st_size);
    // An empty file still gets a one-byte allocation so `bytes` is non-null, and it is accepted
    // with size 0.
    image.bytes.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!image.bytes) {
        LibError(kTraceErrors, "Cannot allocate %d bytes of memory for file \"%s\"\n", int(size), path);
        return false;
    }
    uint32_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.get(), image.bytes.get() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            LibError(kTraceErrors, "Cannot read %d bytes from file \"%s\"\n", int(size), path);
            return false;
        }
        // End of file before `size` bytes, as with a file that shrank after fstat, leaves `got`
        // short, and the check below fails it.
        if (n == 0) {
            break;
        }
        got += uint32_t(n);
    }
    if (got != size) {
        LibError(kTraceErrors, "Read only %d bytes out of %d from file \"%s\"\n", int(got), int(size), path);
        return false;
    }
    image.size = size;
    LibTrace(kTraceFirmwareFile, "File Size = %d\n", int(size));
    LibTrace(kTraceFirmwareFile, "File Buffer = %p\n", static_cast<void*>(image.bytes.get()));
    LibTrace(kTraceFirmwareFile, "%d bytes read\n", int(got));
    LibTrace(kTraceFirmwareFile, "Firmware file checksum = %08X\n", WordSum(image.bytes.get(), size));
    return true;
}

// The remaining share is rounded down, so the percentage is rounded up. For size 2500 and written
// 1000: 1500*100/2500 = 60, so 40. Near the end, written 2490 gives 0 remaining, which would be
// 100, so 99 is returned. A size of 0 returns 100 before any division.
int32_t FirmwareProgress(uint64_t size, uint64_t written) {
    if (written >= size) {
        return 100;
    }
    const int32_t value = int32_t(100 - (size - written) * 100 / size);
    return value == 100 ? 99 : value;
}

}  // namespace ks::lib

// C entry point: true becomes KS_STATUS_SUCCESS, and every failure becomes KS_STATUS_UNSUCCESSFUL.
extern "C" KSStatus KSMacLoadFirmwareFileToDevice(const uint8_t* mac, const char* path,
                                                  KSProgressCallback progress) {
    return ks::lib::LoadFirmware(mac, path, progress) ? KS_STATUS_SUCCESS : KS_STATUS_UNSUCCESSFUL;
}
