// MD5 message digest as RFC 1321 lays it out: the context routines, the
// compression step MD5Transform and its byte-order helpers.
#include "md5.h"

#include <cstddef>
#include <cstring>

namespace {

// Rotation amounts of the four steps of each round.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// The padding of every message: a single 1 bit, then zeros.
const unsigned char PADDING[64] = {0x80};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool little_endian = true;
#else
constexpr bool little_endian = false;
#endif

// Copies len bytes from input to output.
inline void MD5_memcpy(unsigned char *output, const unsigned char *input, size_t len) {
    if (len > 0) std::memcpy(output, input, len);
}

// Sets len bytes at output to value. The bytes are written even when they
// are never read again: they held message data or state worth wiping.
inline void MD5_memset(void *output, int value, size_t len) {
#if defined(__GNUC__)
    std::memset(output, value, len);
    __asm__ __volatile__("" : : "r"(output) : "memory");
#else
    volatile unsigned char *p = static_cast<volatile unsigned char *>(output);
    while (len--) *p++ = static_cast<unsigned char>(value);
#endif
}

// Encodes len / 4 words of input into len bytes of output, least
// significant byte first.
inline void Encode(unsigned char *output, const uint32_t *input, size_t len) {
    if (little_endian) {
        std::memcpy(output, input, len);
        return;
    }
    for (size_t i = 0, j = 0; j < len; i++, j += 4) {
        output[j] = static_cast<unsigned char>(input[i]);
        output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

// Decodes len bytes of input into len / 4 words of output, least
// significant byte first.
inline void Decode(uint32_t *output, const unsigned char *input, size_t len) {
    if (little_endian) {
        std::memcpy(output, input, len);
        return;
    }
    for (size_t i = 0, j = 0; j < len; i++, j += 4)
        output[i] = static_cast<uint32_t>(input[j]) | static_cast<uint32_t>(input[j + 1]) << 8 |
                    static_cast<uint32_t>(input[j + 2]) << 16 |
                    static_cast<uint32_t>(input[j + 3]) << 24;
}

// The four auxiliary functions. F and G are written in forms that need fewer
// operations and give the same values as the standard's
// F(x, y, z) = (x & y) | (~x & z) and G(x, y, z) = (x & z) | (y & ~z); the two
// terms of G share no bit, so their sum is their union.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) + (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// Rotates x left by n bits (0 < n < 32).
inline uint32_t ROTATE_LEFT(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One step of a round: a becomes b + ((a + f(b, c, d) + x + ac) <<< s). The
// message word and the additive constant go in first: they do not wait for
// the previous step's result.
template <uint32_t f(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
    a += x + ac;
    a += f(b, c, d);
    a = ROTATE_LEFT(a, s) + b;
}

// The steps of rounds 1 to 4.
constexpr auto FF = step<F>, GG = step<G>, HH = step<H>, II = step<I>;

// Transforms state with one 64-byte block. The additive constants are
// floor(2^32 * |sin(i)|) for the step numbers i = 1 to 64.
void MD5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];

    Decode(x, block, 64);

    // Round 1
    FF(a, b, c, d, x[0], S11, 0xd76aa478);  // 1
    FF(d, a, b, c, x[1], S12, 0xe8c7b756);  // 2
    FF(c, d, a, b, x[2], S13, 0x242070db);  // 3
    FF(b, c, d, a, x[3], S14, 0xc1bdceee);  // 4
    FF(a, b, c, d, x[4], S11, 0xf57c0faf);  // 5
    FF(d, a, b, c, x[5], S12, 0x4787c62a);  // 6
    FF(c, d, a, b, x[6], S13, 0xa8304613);  // 7
    FF(b, c, d, a, x[7], S14, 0xfd469501);  // 8
    FF(a, b, c, d, x[8], S11, 0x698098d8);  // 9
    FF(d, a, b, c, x[9], S12, 0x8b44f7af);  // 10
    FF(c, d, a, b, x[10], S13, 0xffff5bb1); // 11
    FF(b, c, d, a, x[11], S14, 0x895cd7be); // 12
    FF(a, b, c, d, x[12], S11, 0x6b901122); // 13
    FF(d, a, b, c, x[13], S12, 0xfd987193); // 14
    FF(c, d, a, b, x[14], S13, 0xa679438e); // 15
    FF(b, c, d, a, x[15], S14, 0x49b40821); // 16

    // Round 2
    GG(a, b, c, d, x[1], S21, 0xf61e2562);  // 17
    GG(d, a, b, c, x[6], S22, 0xc040b340);  // 18
    GG(c, d, a, b, x[11], S23, 0x265e5a51); // 19
    GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);  // 20
    GG(a, b, c, d, x[5], S21, 0xd62f105d);  // 21
    GG(d, a, b, c, x[10], S22, 0x02441453); // 22
    GG(c, d, a, b, x[15], S23, 0xd8a1e681); // 23
    GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);  // 24
    GG(a, b, c, d, x[9], S21, 0x21e1cde6);  // 25
    GG(d, a, b, c, x[14], S22, 0xc33707d6); // 26
    GG(c, d, a, b, x[3], S23, 0xf4d50d87);  // 27
    GG(b, c, d, a, x[8], S24, 0x455a14ed);  // 28
    GG(a, b, c, d, x[13], S21, 0xa9e3e905); // 29
    GG(d, a, b, c, x[2], S22, 0xfcefa3f8);  // 30
    GG(c, d, a, b, x[7], S23, 0x676f02d9);  // 31
    GG(b, c, d, a, x[12], S24, 0x8d2a4c8a); // 32

    // Round 3
    HH(a, b, c, d, x[5], S31, 0xfffa3942);  // 33
    HH(d, a, b, c, x[8], S32, 0x8771f681);  // 34
    HH(c, d, a, b, x[11], S33, 0x6d9d6122); // 35
    HH(b, c, d, a, x[14], S34, 0xfde5380c); // 36
    HH(a, b, c, d, x[1], S31, 0xa4beea44);  // 37
    HH(d, a, b, c, x[4], S32, 0x4bdecfa9);  // 38
    HH(c, d, a, b, x[7], S33, 0xf6bb4b60);  // 39
    HH(b, c, d, a, x[10], S34, 0xbebfbc70); // 40
    HH(a, b, c, d, x[13], S31, 0x289b7ec6); // 41
    HH(d, a, b, c, x[0], S32, 0xeaa127fa);  // 42
    HH(c, d, a, b, x[3], S33, 0xd4ef3085);  // 43
    HH(b, c, d, a, x[6], S34, 0x04881d05);  // 44
    HH(a, b, c, d, x[9], S31, 0xd9d4d039);  // 45
    HH(d, a, b, c, x[12], S32, 0xe6db99e5); // 46
    HH(c, d, a, b, x[15], S33, 0x1fa27cf8); // 47
    HH(b, c, d, a, x[2], S34, 0xc4ac5665);  // 48

    // Round 4
    II(a, b, c, d, x[0], S41, 0xf4292244);  // 49
    II(d, a, b, c, x[7], S42, 0x432aff97);  // 50
    II(c, d, a, b, x[14], S43, 0xab9423a7); // 51
    II(b, c, d, a, x[5], S44, 0xfc93a039);  // 52
    II(a, b, c, d, x[12], S41, 0x655b59c3); // 53
    II(d, a, b, c, x[3], S42, 0x8f0ccc92);  // 54
    II(c, d, a, b, x[10], S43, 0xffeff47d); // 55
    II(b, c, d, a, x[1], S44, 0x85845dd1);  // 56
    II(a, b, c, d, x[8], S41, 0x6fa87e4f);  // 57
    II(d, a, b, c, x[15], S42, 0xfe2ce6e0); // 58
    II(c, d, a, b, x[6], S43, 0xa3014314);  // 59
    II(b, c, d, a, x[13], S44, 0x4e0811a1); // 60
    II(a, b, c, d, x[4], S41, 0xf7537e82);  // 61
    II(d, a, b, c, x[11], S42, 0xbd3af235); // 62
    II(c, d, a, b, x[2], S43, 0x2ad7d2bb);  // 63
    II(b, c, d, a, x[9], S44, 0xeb86d391);  // 64

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;

    // The decoded block is message data: leave none of it behind.
    MD5_memset(x, 0, sizeof x);
}

} // namespace

// Starts a message: no bits counted, the standard's initial chaining words.
void MD5Init(MD5_CTX *context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

// Transforms every complete block and keeps the rest in the buffer.
void MD5Update(MD5_CTX *context, const unsigned char *input, uint32_t inputLen) {
    // Bytes already waiting in the buffer.
    uint32_t index = (context->count[0] >> 3) & 0x3F;

    // Count the bits, modulo 2^64.
    uint32_t bits = inputLen << 3;
    if ((context->count[0] += bits) < bits) context->count[1]++;
    context->count[1] += inputLen >> 29;

    uint32_t partLen = 64 - index;
    uint32_t i = 0;
    if (inputLen >= partLen) {
        MD5_memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        // Written as a remainder so that no sum can wrap near 2^32 bytes.
        for (i = partLen; inputLen - i >= 64; i += 64) MD5Transform(context->state, &input[i]);
        index = 0;
    }
    MD5_memcpy(&context->buffer[index], &input[i], inputLen - i);
}

// Pads the message to 56 bytes modulo 64, appends its length in bits,
// and wipes the context.
void MD5Final(unsigned char digest[16], MD5_CTX *context) {
    unsigned char bits[8];
    Encode(bits, context->count, 8);

    uint32_t index = (context->count[0] >> 3) & 0x3f;
    uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, PADDING, padLen);
    MD5Update(context, bits, 8);

    Encode(digest, context->state, 16);
    MD5_memset(context, 0, sizeof *context);
}

// Digests one block of memory on a context of its own.
void md5_calc(unsigned char digest[16], const void *data, uint32_t len) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, static_cast<const unsigned char *>(data), len);
    MD5Final(digest, &context);
}
