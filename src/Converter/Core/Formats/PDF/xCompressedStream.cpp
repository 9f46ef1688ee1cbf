/*
 * Packs and enciphers whole streams in memory, and undoes both. Each step reads its input to the
 * end, builds its result in a byte array and hands that on only when it is complete, so damaged
 * input raises EStreamError before the step writes anything. Compress sends the data through the
 * packer and then the encryptor; Decompress takes the opposite way. The stored form is salt,
 * nonce, enciphered body and tag in that order, and Decrypt cuts it up by the same sizes that
 * Encrypt uses.
 */
#include "Converter/Core/Formats/PDF/xCompressedStream.h"

#include <QBuffer>
#include <QIODevice>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr int LzmaHeaderSize = 13; // properties (5) and the uncompressed length (8)
constexpr int SaltSize = 16;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr int KeySize = 32;
// The number is not written into the stored data, just as the sizes above are not. Changing any of
// them makes data enciphered before the change impossible to decipher.
constexpr int KeyIterations = 100000;

QByteArray readRest(QIODevice &In)
{
    // A device that is not open for reading raises an error here instead of passing for an empty
    // input.
    if (!In.isReadable())
        throw EStreamError("The stream cannot be read");
    return In.readAll();
}

void writeAll(QIODevice &Out, const QByteArray &Bytes)
{
    if (Out.write(Bytes) != Bytes.size())
        throw EStreamError("The stream cannot be written");
}

// Runs a liblzma coder over the whole input into Out.
void code(lzma_stream &Stream, const QByteArray &Input, QIODevice &Out, const char *What)
{
    Stream.next_in = reinterpret_cast<const uint8_t *>(Input.constData());
    Stream.avail_in = size_t(Input.size());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    // The whole input is offered at once with LZMA_FINISH, and the output is taken in pieces of 64
    // KiB. A piece is written before the result code is looked at, because the last bytes arrive
    // together with LZMA_STREAM_END. Input that breaks off early ends in a code other than
    // LZMA_OK, which raises the error.
    for (;;) {
        Stream.next_out = reinterpret_cast<uint8_t *>(buffer.data());
        Stream.avail_out = size_t(buffer.size());
        const lzma_ret r = lzma_code(&Stream, LZMA_FINISH);
        const qsizetype produced = buffer.size() - qsizetype(Stream.avail_out);
        if (produced > 0 && Out.write(buffer.constData(), produced) != produced)
            throw EStreamError("The stream cannot be written");
        if (r == LZMA_STREAM_END)
            return;
        if (r != LZMA_OK)
            throw EStreamError(std::string(What) + " failed (" + std::to_string(int(r)) + ")");
    }
}

// Frees the coder's memory on each way out of Pack and Unpack, exceptions included. It holds a
// pointer to the stream, so it must be declared after the stream and only once the coder has
// started.
struct TLzmaEnd
{
    lzma_stream *Stream;
    ~TLzmaEnd() { lzma_end(Stream); }
};

struct TCipherFree
{
    void operator()(EVP_CIPHER_CTX *Ctx) const { EVP_CIPHER_CTX_free(Ctx); }
};
using TCipherPtr = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

// The same pass phrase and salt give the same 32-byte key, which is how Decrypt finds the key
// again from the salt in front of the data.
QByteArray deriveKey(const QByteArray &Pass, const QByteArray &Salt)
{
    QByteArray key(KeySize, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(Pass.constData(), int(Pass.size()),
                          reinterpret_cast<const unsigned char *>(Salt.constData()), int(Salt.size()),
                          KeyIterations, EVP_sha256(), KeySize,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw EStreamError("The key cannot be derived");
    return key;
}

const unsigned char *bytes(const QByteArray &A)
{
    return reinterpret_cast<const unsigned char *>(A.constData());
}

} // namespace

// --- TLZMAStreamPacker

void TLZMAStreamPacker::Pack(QIODevice &InStream, QIODevice &OutStream)
{
    const QByteArray input = readRest(InStream);
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT))
        throw EStreamError("LZMA options are not available");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        throw EStreamError("The LZMA coder cannot start");
    TLzmaEnd end{&stream};
    QByteArray packed;
    QBuffer buffer(&packed);
    buffer.open(QIODevice::WriteOnly);
    code(stream, input, buffer, "LZMA compression");
    if (packed.size() < LzmaHeaderSize)
        throw EStreamError("LZMA compression failed");
    // The coder leaves the length unknown; the stored form carries it.
    const quint64 length = quint64(input.size());
    // The length goes in little-endian order behind the 5 property bytes. An input of 1000 bytes
    // (0x3E8) puts E8 at offset 5, 03 at offset 6 and zeros up to offset 12.
    for (int i = 0; i < 8; ++i)
        packed[5 + i] = char((length >> (8 * i)) & 0xFF);
    writeAll(OutStream, packed);
}

void TLZMAStreamPacker::Unpack(QIODevice &InStream, QIODevice &OutStream)
{
    const QByteArray input = readRest(InStream);
    if (input.size() < LzmaHeaderSize)
        throw EStreamError("The LZMA header is incomplete");
    quint64 length = 0;
    // Read from the highest byte down, the reverse of Pack: with E8 03 00 and so on in the header,
    // length becomes 3 and then 3 * 256 + 0xE8 = 1000.
    for (int i = 7; i >= 0; --i)
        length = (length << 8) | quint8(input.at(5 + i));
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit for the decoder.
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        throw EStreamError("The LZMA coder cannot start");
    TLzmaEnd end{&stream};
    QByteArray unpacked;
    QBuffer buffer(&unpacked);
    buffer.open(QIODevice::WriteOnly);
    code(stream, input, buffer, "LZMA decompression");
    // A header with all bits set stands for an unknown length in this format, so only a known
    // length is compared with what came out.
    if (length != UINT64_MAX && quint64(unpacked.size()) != length)
        throw EStreamError("The LZMA data is shorter than its header says");
    writeAll(OutStream, unpacked);
}

// --- TAESStreamEncryptor

void TAESStreamEncryptor::Encrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass)
{
    const QByteArray input = readRest(InStream);
    QByteArray salt(SaltSize, Qt::Uninitialized), nonce(NonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltSize) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), NonceSize) != 1)
        throw EStreamError("No random bytes for the cipher");
    const QByteArray key = deriveKey(Pass, salt);
    TCipherPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray cipher(input.size() + 16, Qt::Uninitialized);
    QByteArray tag(TagSize, Qt::Uninitialized);
    int n = 0, last = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce set. The tag exists only after the final call, so it is fetched last.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &n, bytes(input),
                          int(input.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + n, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) != 1)
        throw EStreamError("AES encipherment failed");
    cipher.truncate(n + last);
    writeAll(OutStream, salt + nonce + cipher + tag);
}

void TAESStreamEncryptor::Decrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass)
{
    const QByteArray input = readRest(InStream);
    // The smallest valid input is 16 + 12 + 16 = 44 bytes, which is what an empty plaintext gives.
    if (input.size() < SaltSize + NonceSize + TagSize)
        throw EStreamError("The enciphered data is incomplete");
    const QByteArray salt = input.left(SaltSize);
    const QByteArray nonce = input.mid(SaltSize, NonceSize);
    const QByteArray body = input.mid(SaltSize + NonceSize, input.size() - SaltSize - NonceSize - TagSize);
    QByteArray tag = input.right(TagSize);
    const QByteArray key = deriveKey(Pass, salt);
    TCipherPtr ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(body.size() + 16, Qt::Uninitialized);
    int n = 0, last = 0;
    // The tag must be set before the final call, since that call compares it with the data. Until
    // it succeeds the bytes in plain are unproven, so they are written to OutStream only
    // afterwards.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &n, bytes(body),
                          int(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + n, &last) != 1)
        throw EStreamError("The data cannot be deciphered: wrong pass phrase or damaged data");
    plain.truncate(n + last);
    writeAll(OutStream, plain);
}

// --- TCompressedStream

TCompressedStream::TCompressedStream(std::unique_ptr<TStreamPacker> Packer,
                                     std::unique_ptr<TStreamEncryptor> Encryptor)
    : FPacker(std::move(Packer)), FEncryptor(std::move(Encryptor))
{
}

TCompressedStream::~TCompressedStream() = default;

void TCompressedStream::Compress(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass)
{
    // The buffer is closed and opened again between the steps so that the second one reads from
    // the start. With neither a packer nor an encryptor nothing is written at all.
    if (FPacker && FEncryptor) {
        QByteArray packed;
        QBuffer buffer(&packed);
        buffer.open(QIODevice::WriteOnly);
        FPacker->Pack(InStream, buffer);
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        FEncryptor->Encrypt(buffer, OutStream, Pass);
    } else if (FPacker) {
        FPacker->Pack(InStream, OutStream);
    } else if (FEncryptor) {
        FEncryptor->Encrypt(InStream, OutStream, Pass);
    }
}

void TCompressedStream::Decompress(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass)
{
    if (FPacker && FEncryptor) {
        QByteArray plain;
        QBuffer buffer(&plain);
        buffer.open(QIODevice::WriteOnly);
        FEncryptor->Decrypt(InStream, buffer, Pass);
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        FPacker->Unpack(buffer, OutStream);
    } else if (FEncryptor) {
        FEncryptor->Decrypt(InStream, OutStream, Pass);
    } else if (FPacker) {
        FPacker->Unpack(InStream, OutStream);
    }
}

TBoxedAppCompressor::TBoxedAppCompressor()
    : TCompressedStream(std::make_unique<TLZMAStreamPacker>(), std::make_unique<TAESStreamEncryptor>())
{
}
