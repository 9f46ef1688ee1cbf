// The stored form of packaged programs: LZMA compression (the 13-byte header of properties
// and uncompressed length, then the compressed data) and AES-256 encipherment under a key
// derived from a pass phrase. The libraries' headers stay in the .cpp.
#pragma once
#include <QByteArray>
#include <memory>
#include <stdexcept>

class QIODevice;

// A stream that cannot be packed, unpacked, enciphered or deciphered.
class EStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TStreamPacker
{
public:
    virtual ~TStreamPacker() = default;
    virtual void Pack(QIODevice &InStream, QIODevice &OutStream) = 0;
    virtual void Unpack(QIODevice &InStream, QIODevice &OutStream) = 0;
};

class TStreamEncryptor
{
public:
    virtual ~TStreamEncryptor() = default;
    virtual void Encrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass) = 0;
    virtual void Decrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass) = 0;
};

// The whole input compressed; its length goes into the header.
class TLZMAStreamPacker : public TStreamPacker
{
public:
    void Pack(QIODevice &InStream, QIODevice &OutStream) override;
    void Unpack(QIODevice &InStream, QIODevice &OutStream) override;
};

// AES-256 in GCM mode: a random salt and nonce go in front, the tag behind, so that a wrong
// pass phrase or a damaged resource is refused rather than unpacked into garbage. The key is
// PBKDF2-HMAC-SHA256 of the pass phrase and the salt.
class TAESStreamEncryptor : public TStreamEncryptor
{
public:
    void Encrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass) override;
    void Decrypt(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass) override;
};

// Packs then enciphers (and the reverse); either step may be absent.
class TCompressedStream
{
public:
    TCompressedStream(std::unique_ptr<TStreamPacker> Packer, std::unique_ptr<TStreamEncryptor> Encryptor);
    virtual ~TCompressedStream();
    TCompressedStream(const TCompressedStream &) = delete;
    TCompressedStream &operator=(const TCompressedStream &) = delete;

    void Compress(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass);
    void Decompress(QIODevice &InStream, QIODevice &OutStream, const QByteArray &Pass);

private:
    std::unique_ptr<TStreamPacker> FPacker;
    std::unique_ptr<TStreamEncryptor> FEncryptor;
};

// The packaged programs' form: LZMA, then AES.
class TBoxedAppCompressor : public TCompressedStream
{
public:
    TBoxedAppCompressor();
};
