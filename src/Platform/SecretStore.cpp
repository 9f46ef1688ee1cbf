/*
 * Turns secret texts into marked, encrypted strings and back with one random key per user, which
 * lives in a file and is made on first need. Both directions ask userKey, which answers from its
 * copy in memory, else from the file, and makes the file only when there is none. Decrypting can
 * thus create a key too, and then fails, as a new key fits no older value.
 */
#include "Platform/SecretStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const SecretMarker = "<#protected>";

namespace {

constexpr size_t KeySize = crypto_secretbox_KEYBYTES;

bool readKey(const QByteArray &path, QByteArray &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // The checks use the open descriptor, so they hold for the very file that is read even if the
    // path is replaced meanwhile. Mode 0640 & 077 gives 040 and is refused, 0600 gives 0 and
    // passes.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == off_t(KeySize);
    if (ok) {
        key.resize(qsizetype(KeySize));
        size_t got = 0;
        // read may hand over fewer bytes than asked; a file that ends early leaves got short, and
        // the key is refused.
        while (got < KeySize) {
            const ssize_t n = ::read(fd, key.data() + got, KeySize - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ok = got == KeySize;
    }
    ::close(fd);
    return ok;
}

// The key is written under a private temporary name and linked into place, so a reader
// never sees a partial key and two processes agree on the first one linked.
bool createKey(const QString &folder, const QByteArray &path)
{
    if (!QDir().mkpath(folder))
        return false;
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems. mkostemp fills in the X's in place, so tmpl then holds the real name for link and
    // unlink.
    QByteArray tmpl = QFile::encodeName(folder + QStringLiteral(".secret.key.XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char key[KeySize];
    randombytes_buf(key, sizeof key);
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < sizeof key) {
        const ssize_t n = ::write(fd, key + done, sizeof key - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    sodium_memzero(key, sizeof key);
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // link never replaces an existing name. EEXIST means another process came first and counts as
    // success: userKey reads the key back from path and so takes the winner's.
    if (ok && ::link(tmpl.constData(), path.constData()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmpl.constData());
    return ok;
}

bool userKey(QByteArray &key)
{
    static std::mutex lock;
    static QString cachedFile;
    static QByteArray cachedKey;
    if (sodium_init() < 0)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    const QString file = SecretKeyFileName();
    // The copy is tied to the file name, so a changed XDG_CONFIG_HOME leads to a fresh read, while
    // new content under the same name goes unnoticed.
    if (file == cachedFile && !cachedKey.isEmpty()) {
        key = cachedKey;
        return true;
    }
    const QByteArray path = QFile::encodeName(file);
    if (!readKey(path, key)) {
        if (::access(path.constData(), F_OK) == 0 || errno != ENOENT)
            return false; // present but unusable: never replace a key others may rely on
        if (!createKey(SecretUserDataFolder(), path) || !readKey(path, key))
            return false;
    }
    cachedFile = file;
    cachedKey = key;
    return true;
}

} // namespace

QString SecretUserDataFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value counts as unset, else the folder would depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Brevandi/ZembraKovelta/");
}

QString SecretKeyFileName()
{
    return SecretUserDataFolder() + QStringLiteral("secret.key");
}

bool IsSecretPropertyName(const QString &Name)
{
    return Name.endsWith(QLatin1String("Password"), Qt::CaseInsensitive) ||
           Name.compare(QLatin1String("SitePass"), Qt::CaseInsensitive) == 0;
}

bool IsProtectedSecret(const QString &Stored)
{
    return Stored.startsWith(QLatin1String(SecretMarker));
}

bool ProtectSecret(const QString &Plain, QString &Stored)
{
    QByteArray key;
    if (!userKey(key))
        return false;
    const QByteArray plain = Plain.toUtf8();
    // Nonce (24 bytes), authentication tag (16) and cipher text lie in one buffer: an 8-byte
    // password takes 48 bytes, or 64 characters of base64 after the marker.
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not be used twice with one key, so each call draws a new one; equal texts
    // therefore give different stored values.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    Stored = QLatin1String(SecretMarker) + QString::fromLatin1(box.toBase64());
    return true;
}

bool UnprotectSecret(const QString &Stored, QString &Plain)
{
    if (!IsProtectedSecret(Stored))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        Stored.mid(qsizetype(qstrlen(SecretMarker))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Without this minimum the two subtractions below could go negative. Exactly 40 bytes is valid
    // and stands for an empty text.
    if (!decoded ||
        decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return false;
    QByteArray key;
    if (!userKey(key))
        return false;
    const QByteArray &box = decoded.decoded;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherLen = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherLen - qsizetype(crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return false;
    Plain = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return true;
}
