/*
 * Turns a list of transforms into a CDR byte string and back. Encoding writes the 4-byte header
 * and then lets a small writer pad and append each field; decoding asks CdrReader for the byte
 * order and then reads the same fields in the same order. The order of fields in encode, decode
 * and the definition text has to stay the same, since the bytes carry no field names. The writer
 * appends to the caller's string, which must already hold the header.
 */
#include "rosmsg/TfMessageCdr.h"

#include <cstring>

#include "rosmsg/CdrReader.h"

namespace vlo {

namespace {

constexpr std::size_t kHeader = 4;

const char* const kDefinition =
    "geometry_msgs/TransformStamped[] transforms\n"
    "\n"
    "================================================================================\n"
    "MSG: geometry_msgs/TransformStamped\n"
    "std_msgs/Header header\n"
    "string child_frame_id\n"
    "Transform transform\n"
    "\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\n"
    "builtin_interfaces/Time stamp\n"
    "string frame_id\n"
    "\n"
    "================================================================================\n"
    "MSG: builtin_interfaces/Time\n"
    "int32 sec\n"
    "uint32 nanosec\n"
    "\n"
    "================================================================================\n"
    "MSG: geometry_msgs/Transform\n"
    "Vector3 translation\n"
    "Quaternion rotation\n"
    "\n"
    "================================================================================\n"
    "MSG: geometry_msgs/Vector3\n"
    "float64 x\n"
    "float64 y\n"
    "float64 z\n"
    "\n"
    "================================================================================\n"
    "MSG: geometry_msgs/Quaternion\n"
    "float64 x 0\n"
    "float64 y 0\n"
    "float64 z 0\n"
    "float64 w 1\n";

// Little-endian fields, each aligned to its size from the end of the header.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void u32(std::uint32_t v) { put(&v, 4); }
    // The double's bits are copied into an integer so that put can shift them out bytewise.
    void f64(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        put(&bits, 8);
    }
    // The length counts the closing NUL, so an empty string is written as length 1 and one NUL, 5
    // bytes in all. The characters need no padding; the next field pads itself.
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size() + 1));
        out_.append(s);
        out_.push_back('\0');
    }

private:
    template <typename T>
    void put(const T* value, std::size_t size) {
        // Rounds the length after the header up to a multiple of size and fills with NULs. With 13
        // bytes after the header and size 4, (13 + 3) / 4 * 4 = 16, so 3 bytes are added; an
        // aligned length stays as it is.
        out_.resize(kHeader + (out_.size() - kHeader + size - 1) / size * size, '\0');
        const std::uint64_t v = *value;
        for (std::size_t i = 0; i < size; ++i) {
            // Emits the lowest byte first by shifting the value, so the output is little-endian on
            // any host.
            out_.push_back(static_cast<char>(v >> (8 * i) & 0xff));
        }
    }
    std::string& out_;
};

}  // namespace

const char* const TfMessageCdr::RosTypeName = "tf2_msgs/msg/TFMessage";

const std::string& TfMessageCdr::definition() {
    static const std::string text = kDefinition;
    return text;
}

void TfMessageCdr::encode(const std::vector<Transform>& transforms, std::string& out) {
    // The length is passed explicitly because the literal starts with a NUL and would otherwise be
    // taken as empty.
    out.assign("\x00\x01\x00\x00", kHeader);
    Writer w(out);
    w.u32(static_cast<std::uint32_t>(transforms.size()));
    for (const Transform& t : transforms) {
        std::uint32_t sec = 0;
        // Copies the signed seconds bit for bit, so times before the epoch keep their two's
        // complement form.
        std::memcpy(&sec, &t.sec, 4);
        w.u32(sec);
        w.u32(t.nanosec);
        w.text(t.frame_id);
        w.text(t.child_frame_id);
        for (double v : t.translation) {
            w.f64(v);
        }
        for (double v : t.rotation) {
            w.f64(v);
        }
    }
}

bool TfMessageCdr::decode(const void* data, std::size_t size, std::vector<Transform>& transforms,
                          std::string* why) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string fault;
    bool little = true;
    // A failure here returns before transforms is touched, so the caller's list keeps its old
    // content.
    if (!CdrReader::byteOrder(bytes, size, little, &fault)) {
        if (why) {
            *why = fault;
        }
        return false;
    }
    CdrReader r(bytes, size, little);
    std::uint32_t count = 0;
    // A transform takes at least its stamp, two empty strings and 7 doubles.
    constexpr std::size_t kLeast = 8 + 2 * 5 + 7 * 8;
    bool ok = r.u32(count);
    // Checked before the list is sized, so that a corrupt count cannot ask for a huge allocation.
    // kLeast is 8 + 10 + 56 = 74 bytes: with 100 bytes left, 100 / 74 = 1, and a count of 2 is
    // refused. Padding is not counted, so the bound errs on the permissive side and the reads
    // below catch the rest.
    if (ok && count > r.left() / kLeast) {
        ok = false;
        fault = std::to_string(count) + " transforms do not fit the rest of the message";
    }
    // Starts every element from its defaults; a bad count leaves the list empty.
    transforms.assign(ok ? count : 0, Transform());
    for (Transform& t : transforms) {
        // Once a read fails, ok short-circuits all later ones. The list then keeps its full count,
        // with the elements after the fault still at their defaults, so it is only meaningful when
        // true is returned.
        ok = ok && r.i32(t.sec) && r.u32(t.nanosec) && r.text(t.frame_id, "frame_id") &&
             r.text(t.child_frame_id, "child_frame_id");
        for (double& v : t.translation) {
            ok = ok && r.f64(v);
        }
        for (double& v : t.rotation) {
            ok = ok && r.f64(v);
        }
    }
    if (!ok && why) {
        *why = r.why().empty() ? fault : r.why();
    }
    return ok;
}

}  // namespace vlo
