// Definitions of the shared tables that are not literals in the header.
#include "core/Constants.h"

#include <cmath>

namespace {

// programName + " 1.0.0 RC2", joined at compile time so it is ready before any static initialiser.
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> joined(const char (&a)[A], const char (&b)[B])
{
    // Value-initialised, because a constexpr function before C++20 may not leave a variable
    // uninitialised.
    std::array<char, A + B - 1> out{};
    // A counts the terminator of a, so the loop stops one short of it; copying it would end the
    // joined text early.
    for (std::size_t i = 0; i + 1 < A; ++i)
        out[i] = a[i];
    // b starts on the place of a's terminator and brings its own. With "Pictavo++" (A = 10) and "
    // 1.0.0 RC2" (B = 11), b begins at index 9 and the array has 20 chars: 19 of text and the
    // final zero.
    for (std::size_t i = 0; i < B; ++i)
        out[A - 1 + i] = b[i];
    return out;
}

// Held in a named object with static storage, so that the pointer taken from it below stays valid
// for the whole run.
constexpr auto programNameVersionText = joined(programName, " 1.0.0 RC2");

} // namespace

const char *const programNameVersion = programNameVersionText.data();
const char *const authors = "by the Pictavo++ developers";

// A row's place is its language number, so inserting or moving a row changes the meaning of
// numbers already stored. The count must agree with languageCount: a surplus row does not compile,
// but a lacking one would leave null pointers at the end of the table.
const std::array<LanguageRow, languageCount> languages = {{
    {"German", "de", "deu"},
    {"English", "en", "eng"},
    {"French", "fr", "fra"},
    {"Italian", "it", "ita"},
    {"Spanish", "es", "spa"},
    {"Abkhazian", "ab", "abk"},
    {"Afar", "aa", "aar"},
    {"Afrikaans", "af", "afr"},
    {"Albanian", "sq", "sqi"},
    {"Amharic", "am", "amh"},
    {"Arabic", "ar", "ara"},
    {"Aragonese", "an", "arg"},
    {"Armenian", "hy", "hye"},
    {"Assamese", "as", "asm"},
    {"Avaric", "av", "ava"},
    {"Avestan", "ae", "ave"},
    {"Aymara", "ay", "aym"},
    {"Azerbaijani", "az", "aze"},
    {"Bambara", "bm", "bam"},
    {"Bashkir", "ba", "bak"},
    {"Basque", "eu", "eus"},
    {"Belarusian", "be", "bel"},
    {"Bengali", "bn", "ben"},
    {"Bihari", "bh", "bih"},
    {"Bislama", "bi", "bis"},
    {"Bosnian", "bs", "bos"},
    {"Breton", "br", "bre"},
    {"Bulgarian", "bg", "bul"},
    {"Burmese", "my", "mya"},
    {"Cambodian", "km", "khm"},
    {"Catalan", "ca", "cat"},
    {"Chamorro", "ch", "cha"},
    {"Chechen", "ce", "che"},
    {"Chichewa", "ny", "nya"},
    {"Chinese", "zh", "zho"},
    {"Chuvash", "cv", "chv"},
    {"Cornish", "kw", "cor"},
    {"Corsican", "co", "cos"},
    {"Cree", "cr", "cre"},
    {"Croatian", "hr", "hrv"},
    {"Czech", "cs", "ces"},
    {"Danish", "da", "dan"},
    {"Divehi", "dv", "div"},
    {"Dzongkha", "dz", "dzo"},
    {"Dutch", "nl", "nld"},
    {"Esperanto", "eo", "epo"},
    {"Estonian", "et", "est"},
    {"Ewe", "ee", "ewe"},
    {"Faroese", "fo", "fao"},
    {"Fiji", "fj", "fij"},
    {"Finnish", "fi", "fin"},
    {"Frisian", "fy", "fry"},
    {"Fulah", "ff", "ful"},
    {"Gaelic", "gd", "gla"},
    {"Galician", "gl", "glg"},
    {"Ganda", "lg", "lug"},
    {"Georgian", "ka", "kat"},
    {"Greek", "el", "ell"},
    {"Greenlandic", "kl", "kal"},
    {"Guarani", "gn", "grn"},
    {"Gujarati", "gu", "guj"},
    {"Haitian", "ht", "hat"},
    {"Hausa", "ha", "hau"},
    {"Hebrew", "he", "heb"},
    {"Herero", "hz", "her"},
    {"Hindi", "hi", "hin"},
    {"Hiri Motu", "ho", "hmo"},
    {"Hungarian", "hu", "hun"},
    {"Icelandic", "is", "isl"},
    {"Ido", "io", "ido"},
    {"Igbo", "ig", "ibo"},
    {"Indonesian", "id", "ind"},
    {"Interlingua", "ia", "ina"},
    {"Interlingue", "ie", "ile"},
    {"Inupiaq", "ik", "ipk"},
    {"Inuktitut", "iu", "iku"},
    {"Irish", "ga", "gle"},
    {"Japanese", "ja", "jpn"},
    {"Javanese", "jv", "jav"},
    {"Kannada", "kn", "kan"},
    {"Kanuri", "kr", "kau"},
    {"Kashmiri", "ks", "kas"},
    {"Kazakh", "kk", "kaz"},
    {"Kikuyu", "ki", "kik"},
    {"Kinyarwanda", "rw", "kin"},
    {"Kirghiz", "ky", "kir"},
    {"Komi", "kv", "kom"},
    {"Kongo", "kg", "kon"},
    {"Korean", "ko", "kor"},
    {"Kuanyama", "kj", "kua"},
    {"Kurdish", "ku", "kur"},
    {"Lao", "lo", "lao"},
    {"Latin", "la", "lat"},
    {"Latvian", "lv", "lav"},
    {"Limburgan", "li", "lim"},
    {"Lingala", "ln", "lin"},
    {"Lithuanian", "lt", "lit"},
    {"Luba", "lu", "lub"},
    {"Luxembourgish", "lb", "ltz"},
    {"Macedonian", "mk", "mkd"},
    {"Malagasy", "mg", "mlg"},
    {"Malay", "ms", "msa"},
    {"Malayalam", "ml", "mal"},
    {"Maltese", "mt", "mlt"},
    {"Marshallese", "mh", "mah"},
    {"Manx", "gv", "glv"},
    {"Maori", "mi", "mri"},
    {"Marathi", "mr", "mar"},
    {"Mongolian", "mn", "mon"},
    {"Nauru", "na", "nau"},
    {"Navajo", "nv", "nav"},
    {"Ndebele", "nd", "nde"},
    {"Ndonga", "ng", "ndo"},
    {"Nepali", "ne", "nep"},
    {"Norwegian", "no", "nor"},
    {"Occitan", "oc", "oci"},
    {"Ojibwa", "oj", "oji"},
    {"Oriya", "or", "ori"},
    {"Oromo", "om", "orm"},
    {"Ossetian", "os", "oss"},
    {"Pali", "pi", "pli"},
    {"Panjabi", "pa", "pan"},
    {"Pashto", "ps", "pus"},
    {"Persian", "fa", "fas"},
    {"Polish", "pl", "pol"},
    {"Portuguese", "pt", "por"},
    {"Quechua", "qu", "que"},
    {"Romansh", "rm", "roh"},
    {"Romanian", "ro", "ron"},
    {"Rundi", "rn", "run"},
    {"Russian", "ru", "rus"},
    {"Sami", "se", "sme"},
    {"Samoan", "sm", "smo"},
    {"Sango", "sg", "sag"},
    {"Sanskrit", "sa", "san"},
    {"Sardinian", "sc", "srd"},
    {"Serbian", "sr", "srp"},
    {"Shona", "sn", "sna"},
    {"Sichuan Yi", "ii", "iii"},
    {"Sindhi", "sd", "snd"},
    {"Sinhalese", "si", "sin"},
    {"Slavonic", "cu", "chu"},
    {"Slovak", "sk", "slk"},
    {"Slovenian", "sl", "slv"},
    {"Somali", "so", "som"},
    {"Sotho", "st", "sot"},
    {"Sundanese", "su", "sun"},
    {"Swahili", "sw", "swa"},
    {"Swati", "ss", "ssw"},
    {"Swedish", "sv", "swe"},
    {"Tagalog", "tl", "tgl"},
    {"Tahitian", "ty", "tah"},
    {"Tajik", "tg", "tgk"},
    {"Tamil", "ta", "tam"},
    {"Tatar", "tt", "tat"},
    {"Telugu", "te", "tel"},
    {"Thai", "th", "tha"},
    {"Tibetan", "bo", "bod"},
    {"Tigrinya", "ti", "tir"},
    {"Tonga", "to", "ton"},
    {"Tsonga", "ts", "tso"},
    {"Tswana", "tn", "tsn"},
    {"Turkish", "tr", "tur"},
    {"Turkmen", "tk", "tuk"},
    {"Twi", "tw", "twi"},
    {"Uighur", "ug", "uig"},
    {"Ukrainian", "uk", "ukr"},
    {"Urdu", "ur", "urd"},
    {"Uzbek", "uz", "uzb"},
    {"Venda", "ve", "ven"},
    {"Vietnamese", "vi", "vie"},
    {"Volapük", "vo", "vol"},
    {"Welsh", "cy", "cym"},
    {"Walloon", "wa", "wln"},
    {"Wolof", "wo", "wol"},
    {"Xhosa", "xh", "xho"},
    {"Yiddish", "yi", "yid"},
    {"Yoruba", "yo", "yor"},
    {"Zhuang", "za", "zha"},
    {"Zulu", "zu", "zul"},
}};

// Read the three lists downwards: colour 4 is (51, 51, 250) and colour 5 its darker partner (17,
// 17, 187). From colour 4 on, the entries come in such bright and dark pairs: blue, red, green,
// yellow, magenta, cyan. A change of order in one list has to be made in all three.
const QVector<uint8_t> defaultPalR = {0, 240, 204, 153, 51, 17, 250, 187, 51, 17, 250, 187, 250, 187, 51, 17};
const QVector<uint8_t> defaultPalG = {0, 240, 204, 153, 51, 17, 51, 17, 250, 187, 250, 187, 51, 17, 250, 187};
const QVector<uint8_t> defaultPalB = {0, 240, 204, 153, 250, 187, 51, 17, 51, 17, 51, 17, 250, 187, 250, 187};
// Parentheses give 16 entries of value 0; braces would make a list of the two entries 16 and 0.
const QVector<uint8_t> defaultAlpha(16, 0);

// Compiled here, once: later matches on any thread then only read the shared pattern.
const QRegularExpression timePattern = [] {
    // The anchoring wraps the expression in a group that does not capture, so groups 1 to 4 remain
    // the four numbers: "01:02:03.456" gives 01, 02, 03 and 456.
    QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(timePatternText)));
    pattern.optimize();
    return pattern;
}();

QString getResolutionDescription(Resolution r)
{
    // The enumerator's value is used directly as the row, so PAL gives "PAL (720x576)". The array
    // access is not range-checked, hence the precondition on r.
    return QString::fromUtf8(resolutionDescriptions[static_cast<std::size_t>(r)]);
}

Resolution getResolution(const QString &name)
{
    // The names are written out here and not read from resolutionNames, so a name changed there
    // has to be changed here too.
    if (name == QLatin1String("480i"))
        return Resolution::NTSC;
    if (name == QLatin1String("576i"))
        return Resolution::PAL;
    if (name == QLatin1String("720p"))
        return Resolution::HD_720;
    if (name == QLatin1String("1440x1080"))
        return Resolution::HD_1440x1080;
    // "1080p" has no test of its own and arrives here with the unknown names, among them an empty
    // text and "720P", whose capital letter does not match.
    return Resolution::HD_1080;
}

QVector<int> getResolutionDims(Resolution resolution)
{
    int row = int(resolution);
    // HD_1080 is itself above the upper bound and is merely set to its own row again. A number
    // cast to the enumeration, such as -1 or 9, also ends on that row, so the table is never read
    // outside its five entries.
    if (row < int(Resolution::NTSC) || row > int(Resolution::HD_1440x1080))
        row = int(Resolution::HD_1080);
    return {resolutionSizes[row].first, resolutionSizes[row].second};
}

double getFPS(QString &text)
{
    // This changes the caller's text. The names below are in lower case and compared exactly, so "
    // PAL " is found only because it has become "pal" here.
    text = text.trimmed().toLower();

    struct NamedRate {
        const char *name;
        double fps;
    };
    // Searched before the text is read as a number, since "24p" or "ntsc" would not parse as one.
    // The suffix matters: "24p" means 24000/1001, while "24" means exactly 24. Spellings such as
    // "29.97" get the exact fraction here.
    static const NamedRate namedRates[] = {
        {"pal", 25.0}, {"25p", 25.0}, {"25", 25.0},
        {"ntsc", fpsNtsc}, {"30p", fpsNtsc}, {"29.97", fpsNtsc}, {"29.970", fpsNtsc},
        {"24p", fpsNtscFilm}, {"23.976", fpsNtscFilm},
        {"23.975", 23.975},
        {"24", 24.0},
        {"50i", 50.0}, {"50", 50.0},
        {"60i", fpsNtscField}, {"59.94", fpsNtscField},
    };
    for (const NamedRate &rate : namedRates) {
        if (text == QLatin1String(rate.name))
            return rate.fps;
    }

    bool ok = false;
    double value = text.toDouble(&ok);
    // "nan" and "inf" parse as numbers but name no frame rate.
    if (!ok || !std::isfinite(value))
        value = -1.0;

    // 23.975 comes first: a value within reach of both it and 24000/1001 means 23.975.
    static const double knownRates[] = {23.975, fpsNtscFilm, 24.0, 25.0, fpsNtsc, fpsNtscField, 50.0};
    // Replaces a rounded figure by the exact rate: "59.9401" is about 0.00004 from 60000/1001 and
    // becomes that fraction. "30" is about 0.03 away from 30000/1001 and stays 30. The -1 for
    // unreadable text is near none of the rates and passes through unchanged.
    for (const double rate : knownRates) {
        if (std::fabs(value - rate) < 0.001)
            return rate;
    }
    // The range is not tested here: "5000" comes back as 5000, which isUsableFrameRate refuses.
    return value;
}

int languageRow(const QString &text, LanguageColumn column, Qt::CaseSensitivity cs, LanguageMatch match)
{
    // Row order decides between several matches: with Contained, a text naming both French and
    // German gives 0, the row of German, wherever the two names stand in it.
    for (int row = 0; row < languageCount; ++row) {
        // The table holds UTF-8, and "Volapük" would not match if it were read as Latin-1.
        const QString entry = QString::fromUtf8(languages[std::size_t(row)][std::size_t(column)]);
        // Contained looks for the entry inside text, not for text inside the entry. An empty text
        // therefore matches no row in either mode, as no entry is empty.
        const bool found = match == LanguageMatch::Whole ? text.compare(entry, cs) == 0 : text.contains(entry, cs);
        if (found)
            return row;
    }
    return -1;
}
