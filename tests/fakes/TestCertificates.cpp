/*
 * Creates a short-lived certificate authority and a server certificate by running the openssl
 * command, then lets this process trust the authority. The steps hand their results on as files in
 * one folder, so their order matters: the authority comes first, then the signing request, then
 * the signature. The folder must exist beforehand and must remain while the files are in use,
 * because the result holds only paths.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <stdexcept>

namespace halvern::fakes {

namespace {

// Runs in `folder`, which is why the callers pass bare file names. Error output is merged into
// standard output so the exception can quote it.
void runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() also returns false if the program never started; the output is then empty
    // and errorString() supplies the reason. The wait is limited to 30 seconds so a stuck command
    // cannot hang the tests.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray output = process.readAll();
        throw std::runtime_error("openssl " + arguments.join(QLatin1Char(' ')).toStdString() + " failed: "
                                 + output.toStdString() + process.errorString().toStdString());
    }
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

TestCertificates TestCertificates::create(const QString &folder)
{
    // `-nodes` leaves the keys without a passphrase, so openssl does not stop to ask for one.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // `-x509` makes this a self-signed certificate instead of a request, and CA:TRUE with
    // keyCertSign permits it to sign the server's.
    runOpenssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                           + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                         QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                         QStringLiteral("-subj"), QStringLiteral("/CN=Halvern Test Authority"),
                                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    runOpenssl(folder, QStringList{QStringLiteral("req")} + ecKey
                           + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                         QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    // The extensions go into a file for the signing step. TLS clients match the host against
    // subjectAltName, so both the IP address and localhost must be listed there.
    writeText(folder + QStringLiteral("/server.ext"),
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    runOpenssl(folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                        QStringLiteral("server.pem")});
    TestCertificates certificates;
    certificates.authorityFile = folder + QStringLiteral("/ca.pem");
    certificates.server.certificateFile = (folder + QStringLiteral("/server.pem")).toStdString();
    certificates.server.privateKeyFile = (folder + QStringLiteral("/server.key")).toStdString();
    return certificates;
}

void TestCertificates::trustInThisProcess() const
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(authorityFile);
    if (authority.isEmpty())
        throw std::runtime_error("the test authority's certificate cannot be read");
    // Works on a copy of the current default and adds to it, so the authorities already configured
    // stay. Call this before making the requests that need it, as configurations copied earlier do
    // not change.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace halvern::fakes
