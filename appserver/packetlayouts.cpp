/*
 * Holds the fixed column lists of the packets, each built on first use and then shared by
 * reference for the rest of the program. The small helpers give each column its type and size, and
 * makeDados assembles the one list too long to write out whole. Order is part of each layout,
 * since values are matched to fields by position: a statement that fills a packet has to select
 * its columns in the order given here.
 */
#include "appserver/packetlayouts.h"

namespace ntr::appserver::layouts {

namespace {

// Size 0 is passed on for the kinds declared here without a length: date-times, numbers and blobs.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    return FieldDef::of(QString::fromLatin1(name), type, size);
}

FieldDef text(const char *name, int size)
{
    return field(name, FieldType::String, size);
}

FieldDef fixedText(const char *name, int size)
{
    return field(name, FieldType::FixedString, size);
}

FieldDef dateTime(const char *name)
{
    return field(name, FieldType::DateTime);
}

// Numbers are declared Float even where they hold whole values. PacketJson still writes such a
// value without a decimal part, 2.0 as 2.
FieldDef number(const char *name)
{
    return field(name, FieldType::Float);
}

FieldDef blob(const char *name)
{
    return field(name, FieldType::Blob);
}

/** stem1 ... stem6, text of `size`. */
void appendFamily(FieldDefs &fields, const char *stem, int size)
{
    // The number is joined to the stem, so "PER" gives PER1 to PER6 in a row. The temporary string
    // behind qPrintable lives until the append ends, and field() has made its own copy of the name
    // by then.
    for (int n = 1; n <= 6; ++n)
        fields.append(text(qPrintable(QString::fromLatin1(stem) + QString::number(n)), size));
}

// The parts add up to 80 columns: 17 listed here, six families of six (36), four names of size 50,
// 22 of size 4 and the closing PESOMETRO. Their order in this function is the order in the packet,
// so a new column in the middle shifts those after it.
FieldDefs makeDados()
{
    FieldDefs f = {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), text("NMPACIENTE", 80),
                   text("IDSEXOPACI", 1),  dateTime("DTNASCPACI"), text("NMNIASNUTR", 50),
                   text("CDALTURA", 2),    text("DSALTURA", 30),   text("CDPESO", 2),
                   text("DSPESO", 30),     text("CDPUNHO", 2),     text("DSPUNHO", 30),
                   text("CDCINTURA", 2),   text("DSCINTURA", 30),  number("IMC"),
                   number("PESOID1"),      number("PESOID2")};
    appendFamily(f, "PER", 24);
    appendFamily(f, "SERVICO", 40);
    appendFamily(f, "PRODUTO", 50);
    appendFamily(f, "MEDIDA", 40);
    appendFamily(f, "QUANTIDADE", 10);
    appendFamily(f, "TOTAL", 10);
    for (const char *name : {"PREFE1", "PREFE2", "INTOLE1", "INTOLE2"})
        f.append(text(name, 50));
    for (const char *name :
         {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU", "HORT", "FRUT", "EMBU",
          "ENLA", "SALG", "DOCE", "BEBI", "REFR", "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"})
        f.append(text(name, 4));
    f.append(text("PESOMETRO", 40));
    return f;
}

} // namespace

const FieldDefs &tipoLaudo()
{
    // A local static is initialised once, even when several threads make the first call together,
    // and the reference stays valid afterwards. The other layouts rely on the same rule.
    static const FieldDefs f
        = {text("IDMARCADO", 1), text("CDTIPOLAUDO", 3), text("NMTIPOLAUDO", 30)};
    return f;
}

const FieldDefs &paciente()
{
    static const FieldDefs f = {text("CDPACIENTE", 12)};
    return f;
}

const FieldDefs &vdPaciente()
{
    // The patient search selects its three columns in exactly this order; a change here needs the
    // same change in its statement.
    static const FieldDefs f
        = {text("CDPACIENTE", 12), text("NMPACIENTE", 80), dateTime("DTCONSPACI")};
    return f;
}

const FieldDefs &pesqExame()
{
    // IDMARCADO is fixed text here but plain text in tipoLaudo(). PacketJson writes the values of
    // both types alike; only the declaration differs.
    static const FieldDefs f = {fixedText("IDMARCADO", 1), text("CDEXAME", 4), text("NMEXAME", 40)};
    return f;
}

const FieldDefs &dados()
{
    // Built by a function because the list needs loops; the static makes it run once.
    static const FieldDefs f = makeDados();
    return f;
}

const FieldDefs &periodo()
{
    static const FieldDefs f
        = {text("CDPACIENTE", 12), dateTime("DTINIINQU"), dateTime("DTFININQU")};
    return f;
}

const FieldDefs &inquerito()
{
    // The first three columns repeat periodo() in the same order.
    static const FieldDefs f
        = {text("CDPACIENTE", 12),  dateTime("DTINIINQU"),  dateTime("DTFININQU"),
           dateTime("DTINQUERITO"), text("CDMEDICASE", 5),  number("QTALIMMEDCAS"),
           text("CDFILIAL", 4),     text("CDSERVFILI", 5),  number("QTALIMINQUER"),
           text("NRSEQUINQUER", 3), text("NMPRODUTO", 200), text("NMMEDICASE", 40),
           text("NMSERVICO", 40)};
    return f;
}

const FieldDefs &frequencia()
{
    static const FieldDefs f
        = {text("CDGRUPPROD", 10), text("CDSUBGRPROD", 10), text("CDPACIENTE", 12),
           text("IDFREQCONSAL", 1), text("NRFREQCONSAL", 2)};
    return f;
}

const FieldDefs &descFreq()
{
    // NRFREQCONSAL comes before IDFREQCONSAL here, the reverse of frequencia(). Both are text, so
    // swapping them in a statement would pass the column count check and go unnoticed.
    static const FieldDefs f
        = {text("DSCONSALIM", 20), text("NRFREQCONSAL", 2), text("IDFREQCONSAL", 1)};
    return f;
}

const FieldDefs &examReal()
{
    static const FieldDefs f
        = {text("CDEXAME", 4),   text("CDPACIENTE", 12), dateTime("DTCONSPACI"), number("VRRESEXA"),
           text("DSRESEXA", 60), text("DSRECLASSI", 30), text("NMEXAME", 40)};
    return f;
}

const FieldDefs &diagPaciAna()
{
    static const FieldDefs f = {fixedText("IDORDEM", 1), text("NMDIAGNOST", 250)};
    return f;
}

const FieldDefs &laudo()
{
    // The blob travels as base64 text inside the JSON, about a third longer than its bytes.
    static const FieldDefs f = {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), blob("DSLAUDPACI"),
                                text("CDTIPOLAUDO", 3)};
    return f;
}

const FieldDefs &resuAval()
{
    static const FieldDefs f
        = {text("CDPACIENTE", 12), dateTime("DTCONSPACI"), text("CDTBMETOAVAL", 2),
           text("CDSEQUAVAL", 2),  text("DSRESUAVAL", 40), text("DSCONTRESU", 100)};
    return f;
}

const FieldDefs &nutricio()
{
    static const FieldDefs f
        = {text("NRCRNNUTRICI", 20), text("NMOPERADOR", 40), dateTime("DTCONSPACI")};
    return f;
}

const FieldDefs &habito()
{
    static const FieldDefs f = {blob("TXHABIALIM")};
    return f;
}

const FieldDefs &into()
{
    static const FieldDefs f = {blob("TXINTOALIM")};
    return f;
}

} // namespace ntr::appserver::layouts
