#pragma once

// The Mazovia code page (the DOS code page for Polish, used by point-of-sale
// terminals), known to Qt's codec list as "Mazovia". Decoding only: the Polish
// letters map to Unicode, every other byte is taken as Latin-1; encoding gives
// an empty byte array.
//
// Qt owns a codec once it is constructed (construction registers it), so the
// codec is never deleted by us; mazoviaCodecAddRef creates it for the first
// user of the process and mazoviaCodecRelease only counts down.

#include <QTextCodec>

class QMazoviaTextCodec : public QTextCodec
{
public:
    QMazoviaTextCodec();
    ~QMazoviaTextCodec() override;

    QByteArray name() const override;
    QList<QByteArray> aliases() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(
        const QChar *in, int length, ConverterState *state) const override;
};

// Thread-safe; called by the application object's constructor and destructor.
void mazoviaCodecAddRef();
void mazoviaCodecRelease();
