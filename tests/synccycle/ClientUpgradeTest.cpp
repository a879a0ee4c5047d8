/*
 * Tests the client upgrade that a sync cycle performs from the server's getclient reply, with the
 * program file checked against an Ed25519 key. SetUp saves the build's signing key, installs the
 * public half of a fresh test key pair, writes an "old program" file and loads the app with a Json
 * server. TearDown puts the saved key back. Each test serves getclient data, runs one cycle and
 * checks the program file, the kept old copy, the actions run and the messages shown.
 */
#include "SyncCycleFixture.h"

#include "platform/CodeSignature.h"

#include <openssl/evp.h>

namespace {

// An Ed25519 key pair made for the test.
class KeyPair {
public:
    // Each construction makes a new key, so publisher and stranger never share one. Copying is
    // deleted because the destructor frees the key.
    KeyPair() : FKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~KeyPair() { EVP_PKEY_free(FKey); }
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    QByteArray publicKeyBase64() const
    {
        // A raw Ed25519 public key is 32 bytes, and size is passed in as the buffer length and
        // comes back as the bytes written.
        unsigned char raw[32];
        size_t size = sizeof raw;
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(FKey, raw, &size), 1);
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(size)).toBase64();
    }
    // The program followed by its signature and the marker.
    QByteArray sign(const QByteArray& program) const
    {
        // An Ed25519 signature is 64 bytes. OpenSSL signs the whole message in one call with no
        // digest, which is why the digest argument is null.
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, FKey), 1);
        EXPECT_EQ(EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(program.constData()),
                                 size_t(program.size())),
                  1);
        EVP_MD_CTX_free(ctx);
        // The result is program, signature, marker. For example, the 16-byte program gives 16 + 64
        // + 8 = 88 bytes.
        return program + QByteArray(reinterpret_cast<const char*>(signature), qsizetype(size)) + "PELMSIG1";
    }

private:
    EVP_PKEY* FKey;
};

// Base64 broken into lines of 76 characters, as a server writes it.
std::string wrappedBase64(const QByteArray& bytes)
{
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    // A 100-character text becomes a 76-character line and a 24-character line, each ending in
    // CRLF, the last one included.
    for (qsizetype i = 0; i < text.size(); i += 76) out += text.mid(i, 76) + "\r\n";
    return out.toStdString();
}

}  // namespace

class ClientUpgradeTest : public SyncCycleTest {
protected:
    void SetUp() override
    {
        SyncCycleTest::SetUp();
        // SetClientSigningKey changes a setting that outlives the test, so the build's key is kept
        // for TearDown.
        FBuildKey = ClientSigningKey();
        SetClientSigningKey(publisher.publicKeyBase64());
        writeFile(program(), "old program");
        loadApp({P(156, "Json server")});
        server.reply("status", {{"error", ""}, {"status", "2"}});
    }
    void TearDown() override
    {
        SetClientSigningKey(FBuildKey);
        SyncCycleTest::TearDown();
    }

    QString program() const { return homeDir() + "/bin/Pelmora.exe"; }
    QString oldProgram() const { return homeDir() + "/bin/Pelmora_old.exe"; }
    void serveClient(const std::string& data) { server.reply("getclient", {{"error", ""}, {"data", data}}); }

    KeyPair publisher;
    QByteArray FBuildKey;
};

TEST_F(ClientUpgradeTest, ASignedProgramReplacesTheClientAndTheOldOneIsKept)
{
    // The length is given as 16 so the leading \x7f byte and the whole text are kept.
    const QByteArray signedProgram = publisher.sign(QByteArray("\x7f" "ELF new program", 16));
    serveClient(wrappedBase64(signedProgram));

    runCycle();

    EXPECT_TRUE(messages.messages().isEmpty()) << messages.last().text.toStdString();
    EXPECT_EQ(kinds.executed(), QStringList{"After"});
    EXPECT_EQ(fileBytes(program()), signedProgram);
    EXPECT_TRUE(QFileInfo(program()).isExecutable());
    EXPECT_EQ(fileBytes(oldProgram()), "old program");
}

TEST_F(ClientUpgradeTest, AProgramThatIsNotProvenGenuineIsRefusedAndNothingIsReplaced)
{
    KeyPair stranger;
    const QByteArray plain("new program");
    QByteArray tampered = publisher.sign(plain);
    // Byte 3 lies in the signed program part, so the signature no longer matches while the marker
    // is still found.
    tampered[3] = 'X';
    const struct {
        const char* name;
        QByteArray key;
        std::string data;
        const char* error;
    } cases[] = {
        {"no key in this build", "", publisher.sign(plain).toBase64().toStdString(), "has no key"},
        {"unsigned", publisher.publicKeyBase64(), plain.toBase64().toStdString(), "carries no signature"},
        {"signed by another key", publisher.publicKeyBase64(), stranger.sign(plain).toBase64().toStdString(),
         "does not match"},
        {"changed after signing", publisher.publicKeyBase64(), tampered.toBase64().toStdString(), "does not match"},
        {"bad key setting", "not a key", publisher.sign(plain).toBase64().toStdString(), "key of this client"},
        {"not Base64", publisher.publicKeyBase64(), "@@@", "could not be read"},
        {"empty", publisher.publicKeyBase64(), "", "could not be read"},
    };
    // Nothing is replaced in any case, so each case starts from the same "old program" file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        SetClientSigningKey(c.key);
        serveClient(c.data);

        runCycle();

        EXPECT_TRUE(kinds.executed().isEmpty());
        ASSERT_EQ(messages.messages().size(), 1);
        EXPECT_TRUE(messages.last().text.contains(c.error)) << messages.last().text.toStdString();
        EXPECT_EQ(fileBytes(program()), "old program");
        EXPECT_FALSE(QFile::exists(oldProgram()));
        // Apart from the program itself, the bin folder holds no downloaded or renamed copy.
        EXPECT_EQ(QDir(homeDir() + "/bin").entryList(QDir::Files), QStringList{"Pelmora.exe"});
    }
}

TEST_F(ClientUpgradeTest, AnErrorReplyEndsTheCycleWithItsText)
{
    server.reply("getclient", {{"error", "no upgrade for osx"}});
    runCycle();
    ASSERT_EQ(messages.messages().size(), 1);
    // The shown text is the trigger heading, CRLF, then the server's error text unchanged.
    EXPECT_EQ(messages.last().text, "Error in trigger Sync\r\nno upgrade for osx");
    EXPECT_EQ(fileBytes(program()), "old program");
}
