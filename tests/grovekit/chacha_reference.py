#!/usr/bin/python3
"""Reference draws of the training generator, written independently of the C++ code.

The generator: ChaCha with 12 rounds over the constants "expand 32-byte k", a 32-byte key, a 64-bit block
counter (words 12-13) and a 64-bit stream number (words 14-15), both starting at 0; words come out in block order
and a 64-bit draw joins two consecutive words, low half first. A 64-bit seed becomes the key through eight PCG32
steps. Prints one line per vector: a name followed by decimal numbers.
"""

MASK32 = (1 << 32) - 1
MASK64 = (1 << 64) - 1


def rotl32(v, n):
    return ((v << n) | (v >> (32 - n))) & MASK32


def block(state, rounds):
    x = list(state)

    def qr(a, b, c, d):
        x[a] = (x[a] + x[b]) & MASK32
        x[d] = rotl32(x[d] ^ x[a], 16)
        x[c] = (x[c] + x[d]) & MASK32
        x[b] = rotl32(x[b] ^ x[c], 12)
        x[a] = (x[a] + x[b]) & MASK32
        x[d] = rotl32(x[d] ^ x[a], 8)
        x[c] = (x[c] + x[d]) & MASK32
        x[b] = rotl32(x[b] ^ x[c], 7)

    for _ in range(rounds // 2):
        qr(0, 4, 8, 12)
        qr(1, 5, 9, 13)
        qr(2, 6, 10, 14)
        qr(3, 7, 11, 15)
        qr(0, 5, 10, 15)
        qr(1, 6, 11, 12)
        qr(2, 7, 8, 13)
        qr(3, 4, 9, 14)
    return [(a + b) & MASK32 for a, b in zip(x, state)]


def pcg32_key(seed):
    key = []
    s = seed & MASK64
    for _ in range(8):
        s = (s * 6364136223846793005 + 11634580027462260723) & MASK64
        xorshifted = (((s >> 18) ^ s) >> 27) & MASK32
        rot = s >> 59
        key.append(((xorshifted >> rot) | (xorshifted << ((32 - rot) & 31))) & MASK32)
    return key


class Rng:
    def __init__(self, seed):
        self.key = pcg32_key(seed)
        self.counter = 0
        self.words = []

    def u32(self):
        if not self.words:
            state = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + self.key
            state += [self.counter & MASK32, self.counter >> 32, 0, 0]
            self.words = block(state, 12)
            self.counter += 1
        return self.words.pop(0)

    def u64(self):
        low = self.u32()
        return low | (self.u32() << 32)

    def index(self, m):
        """Uniform in [0, m): widening multiply, a second draw settles the carry near the boundary."""
        bits, draw = (32, self.u32) if m <= MASK32 else (64, self.u64)
        full = 1 << bits
        p = draw() * m
        hi, lo = p >> bits, p & (full - 1)
        if lo > full - m:
            if lo + ((draw() * m) >> bits) >= full:
                hi += 1
        return hi

    def shuffle(self, values):
        if len(values) < 2:
            return values
        chunk, left = 0, 0
        for i in range(1, len(values)):
            r = i + 1
            if left == 0:
                bound, k = r, 1
                while bound * (r + k) <= MASK32:
                    bound *= r + k
                    k += 1
                chunk, left = self.index(bound), k
            left -= 1
            if left == 0:
                j = chunk
            else:
                j, chunk = chunk % r, chunk // r
            values[i], values[j] = values[j], values[i]
        return values


def emit(name, numbers):
    print(name, *numbers)


def main():
    rfc_state = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]
    rfc_state += [int.from_bytes(bytes(range(i, i + 4)), "little") for i in range(0, 32, 4)]
    rfc_state += [1, 0x09000000, 0x4A000000, 0]
    expected = [0xE4E7F110, 0x15593BD1, 0x1FDD0F50, 0xC47120A3, 0xC7F4D1C7, 0x0368C033, 0x9AAA2204, 0x4E6CD4C3,
                0x466482D2, 0x09AA9F07, 0x05D7C214, 0xA2028BD9, 0xD19C12B5, 0xB94E16DE, 0xE883D0CB, 0x4E3C50A2]
    assert block(rfc_state, 20) == expected, "the block function misses the published test vector"
    emit("block12", block(rfc_state, 12))

    for seed in (0, 1, 42, MASK64):
        emit(f"key {seed}", pcg32_key(seed))
        rng = Rng(seed)
        emit(f"u32 {seed}", [rng.u32() for _ in range(40)])  # crosses a block boundary
        rng = Rng(seed)
        emit(f"u64 {seed}", [rng.u64() for _ in range(20)])

    for bound in (1, 2, 3, 7, 1000, 20000, 479001600, MASK32, MASK32 - 1, 1 << 31, 3 << 30,
                  1 << 32, (1 << 32) + 1, 10**15, MASK64, (1 << 63) + 12345):
        rng = Rng(7)
        emit(f"index {bound}", [rng.index(bound) for _ in range(50)])

    for n in (1, 10, 1000):
        rng = Rng(11)
        counts = [0] * n
        for _ in range(n):
            counts[rng.index(n)] += 1
        emit(f"weights {n}", counts)

    for n in (0, 1, 2, 3, 12, 13, 14, 55, 300, 70000):
        rng = Rng(3)
        values = rng.shuffle(list(range(n)))
        emit(f"shuffle {n}", values + [rng.u32()])  # the word after the shuffle shows how many were drawn


main()
