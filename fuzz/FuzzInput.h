// Reading a fuzzer input as a stream of small decisions. Every read is
// defined for every input: past the end, reads give 0, so any byte string
// decodes to some command sequence.
#ifndef VORLANT_FUZZ_FUZZ_INPUT_H
#define VORLANT_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return used_ >= size_; }

    std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }

    std::uint16_t U16() {
        const auto lo = static_cast<std::uint16_t>(Byte());
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }

    std::uint32_t U32() {
        const std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }

    // A 32-bit value taken as signed, every bit pattern possible.
    std::int32_t S32() {
        const std::uint32_t bits = U32();
        std::int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Mostly one of the values of a table; for a quarter of the bytes, any
    // 32-bit value.
    template <std::size_t N>
    std::int32_t Pick(const std::int32_t (&table)[N]) {
        const std::uint8_t choice = Byte();
        return choice < 192 ? table[choice % N] : S32();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace fuzz

#endif
