// FFmpeg-backed decoding for interoperability tests.
#include "FfmpegDecoder.h"

#include <memory>

#include <QProcess>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Rescales to 90 kHz ticks, rounding to the nearest and without overflow in the intermediate
// product. 1001000 microseconds become 90090 ticks.
int64_t toTicks(int64_t value, AVRational base)
{
    return av_rescale_q(value, base, AVRational{1, 90000});
}

// Copies everything it needs out of sub, so the caller can free it right afterwards. Display times
// are milliseconds relative to basePts, hence the factor 90.
FfmpegCaption captionFrom(const AVSubtitle &sub, int64_t basePts)
{
    FfmpegCaption caption;
    caption.startPts = basePts + int64_t(sub.start_display_time) * 90;
    // Zero and UINT32_MAX both stand for an unknown end. endPts then keeps its default, and
    // decodeFile() fills in a negative one from the next event.
    if (sub.end_display_time != 0 && sub.end_display_time != UINT32_MAX
        && sub.end_display_time > sub.start_display_time)
        caption.endPts = basePts + int64_t(sub.end_display_time) * 90;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *r = sub.rects[i];
        // Text and empty rectangles are dropped, so a caption can end up without any rectangle.
        // decodeFile() treats such a caption as an event that only clears the screen.
        if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0)
            continue;
        FfmpegRect rect;
        rect.x = r->x;
        rect.y = r->y;
        rect.width = r->w;
        rect.height = r->h;
        rect.forced = (r->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
        // For bitmap rectangles the second data plane holds the palette, one 32-bit ARGB value per
        // colour.
        const auto *pal = reinterpret_cast<const uint32_t *>(r->data[1]);
        for (int c = 0; c < r->nb_colors; ++c)
            rect.palette.append(pal[c]);
        rect.indices.resize(r->w * r->h);
        // FFmpeg's rows may be longer than the visible width, so they are copied one by one into a
        // packed array. argbAt() relies on that when it computes py * width + px.
        for (int y = 0; y < r->h; ++y)
            memcpy(rect.indices.data() + y * r->w, r->data[0] + y * r->linesize[0], size_t(r->w));
        caption.rects.push_back(std::move(rect));
    }
    return caption;
}

// The deleters take the pointer by value because FFmpeg's functions want its address and set it to
// null. Only this local copy is cleared.
struct FormatCloser { void operator()(AVFormatContext *c) const { avformat_close_input(&c); } };
struct CodecFreer { void operator()(AVCodecContext *c) const { avcodec_free_context(&c); } };
struct PacketFreer { void operator()(AVPacket *p) const { av_packet_free(&p); } };

} // namespace

uint32_t FfmpegRect::argbAt(int px, int py) const
{
    // The cast keeps indices above 127 positive where char is signed; 200 would otherwise read as
    // -56. An index past the end of the palette gives a transparent pixel.
    const int index = uint8_t(indices.at(py * width + px));
    return index < palette.size() ? palette.at(index) : 0;
}

// One forced rectangle is enough to make the caption forced, and a caption without rectangles is
// not.
bool FfmpegCaption::forced() const
{
    for (const FfmpegRect &r : rects)
        if (r.forced)
            return true;
    return false;
}

// Reads the best subtitle stream from start to end and returns its visible captions in file order.
// Setup failures throw a QString, while a packet that does not decode is skipped and shows up as a
// missing caption.
std::vector<FfmpegCaption> FfmpegDecoder::decodeFile(const QString &path)
{
    // Has to be null so that avformat_open_input() allocates the context. On failure that call
    // leaves nothing to free, so ownership is taken only after the check.
    AVFormatContext *raw = nullptr;
    const QByteArray name = path.toLocal8Bit();
    int err = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (err < 0)
        throw QString("ffmpeg cannot open %1: %2").arg(path, avError(err));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if ((err = avformat_find_stream_info(format.get(), nullptr)) < 0)
        throw QString("ffmpeg finds no stream info in %1: %2").arg(path, avError(err));

    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (streamIndex < 0)
        throw QString("ffmpeg finds no subtitle stream in %1").arg(path);
    AVStream *stream = format->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw QString("ffmpeg has no decoder for %1").arg(path);
    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    // The decoder needs the unit of the packet times to fill in sub.pts.
    ctx->pkt_timebase = stream->time_base;
    if ((err = avcodec_open2(ctx.get(), codec, nullptr)) < 0)
        throw QString("ffmpeg cannot open the decoder: %1").arg(avError(err));

    std::vector<FfmpegCaption> captions;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    auto handle = [&](AVPacket *pkt) {
        AVSubtitle sub;
        int got = 0;
        // A successful call can still produce nothing, when the packet does not complete a
        // caption. There is then nothing to free.
        if (avcodec_decode_subtitle2(ctx.get(), &sub, &got, pkt) < 0 || !got)
            return;
        int64_t base = 0;
        // sub.pts counts microseconds whatever the container uses. The packet's own time, in the
        // stream's unit, is the fallback, and with neither the caption starts at 0.
        if (sub.pts != AV_NOPTS_VALUE)
            base = toTicks(sub.pts, AVRational{1, AV_TIME_BASE});
        else if (pkt->pts != AV_NOPTS_VALUE)
            base = toTicks(pkt->pts, stream->time_base);
        FfmpegCaption caption = captionFrom(sub, base);
        avsubtitle_free(&sub);
        // Runs before the check for rectangles because an empty event also ends the caption before
        // it. A caption at 90090 with an open end, followed by an empty event at 180180, gets
        // endPts 180180, and the empty event is not stored. The last caption stays open if nothing
        // follows it.
        if (!captions.empty() && captions.back().endPts < 0)
            captions.back().endPts = caption.startPts;
        if (!caption.rects.empty())
            captions.push_back(std::move(caption));
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex)
            handle(packet.get());
        // Each packet read holds a reference to its data, so it is released before the next read,
        // also when it belongs to another stream.
        av_packet_unref(packet.get());
    }
    return captions;
}

QString FfmpegDecoder::streamLanguage(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const QByteArray name = path.toLocal8Bit();
    const int err = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (err < 0)
        throw QString("ffmpeg cannot open %1: %2").arg(path, avError(err));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    avformat_find_stream_info(format.get(), nullptr);
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (streamIndex < 0)
        throw QString("ffmpeg finds no subtitle stream in %1").arg(path);
    const AVDictionaryEntry *tag = av_dict_get(format->streams[streamIndex]->metadata, "language", nullptr, 0);
    // A stream without a language tag gives a null string; a file without a subtitle stream throws
    // instead.
    return tag ? QString::fromUtf8(tag->value) : QString();
}

namespace {

// Takes ownership of options.
FfmpegCaption decodeSpuWith(const QByteArray &spu, AVDictionary *options, int64_t ptsTicks)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) {
        // The dictionary belongs to this function, so it is freed before the throw as well.
        av_dict_free(&options);
        throw QString("ffmpeg has no DVD subtitle decoder");
    }
    std::unique_ptr<AVCodecContext, CodecFreer> ctx(avcodec_alloc_context3(codec));
    ctx->pkt_timebase = AVRational{1, 90000};
    const int err = avcodec_open2(ctx.get(), codec, &options);
    // avcodec_open2() replaces the dictionary with the entries it did not use, so it is freed here
    // whether or not the decoder opened.
    av_dict_free(&options);
    if (err < 0)
        throw QString("ffmpeg cannot open the DVD subtitle decoder: %1").arg(avError(err));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (av_new_packet(packet.get(), int(spu.size())) < 0)
        throw QString("ffmpeg cannot allocate a packet");
    // av_new_packet() allocates padding behind the data, which FFmpeg's decoders need because they
    // may read past the end. Pointing the packet at the byte array would not give that.
    memcpy(packet->data, spu.constData(), size_t(spu.size()));
    packet->pts = ptsTicks;
    AVSubtitle sub;
    int got = 0;
    // With a single unit to decode there is nothing to skip to, so no result is an error here,
    // unlike in decodeFile().
    if (avcodec_decode_subtitle2(ctx.get(), &sub, &got, packet.get()) < 0 || !got)
        throw QString("ffmpeg could not decode the subpicture unit");
    FfmpegCaption caption = captionFrom(sub, ptsTicks);
    avsubtitle_free(&sub);
    return caption;
}

} // namespace

FfmpegCaption FfmpegDecoder::decodeDvdSpu(const QByteArray &spu, const QVector<uint32_t> &palette,
                                          int64_t ptsTicks)
{
    QStringList colours;
    // The decoder takes the palette as six-digit hex numbers joined by commas. The mask drops the
    // alpha byte and the padding keeps leading zeros, so 0xff0000ff becomes 0000ff.
    for (uint32_t c : palette)
        colours << QString("%1").arg(c & 0xffffff, 6, 16, QChar('0'));
    AVDictionary *options = nullptr;
    // An empty palette sets no option and leaves the choice of colours to the decoder.
    if (!colours.isEmpty())
        av_dict_set(&options, "palette", colours.join(',').toLatin1().constData(), 0);
    return decodeSpuWith(spu, options, ptsTicks);
}

FfmpegCaption FfmpegDecoder::decodeDvdSpuWithIfo(const QByteArray &spu, const QString &ifoPath, int64_t ptsTicks)
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "ifo_palette", ifoPath.toLocal8Bit().constData(), 0);
    return decodeSpuWith(spu, options, ptsTicks);
}

QImage FfmpegDecoder::compose(const FfmpegCaption &caption, int screenWidth, int screenHeight)
{
    QImage canvas(screenWidth, screenHeight, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so the canvas is cleared to fully transparent first.
    canvas.fill(0);
    for (const FfmpegRect &r : caption.rects) {
        for (int y = 0; y < r.height; ++y) {
            const int cy = r.y + y;
            // Parts outside the screen are clipped, so the picture alone does not reveal a
            // misplaced rectangle; tests that care check the rectangles themselves.
            if (cy < 0 || cy >= screenHeight)
                continue;
            auto *line = reinterpret_cast<uint32_t *>(canvas.scanLine(cy));
            for (int x = 0; x < r.width; ++x) {
                const int cx = r.x + x;
                if (cx < 0 || cx >= screenWidth)
                    continue;
                const uint32_t c = r.argbAt(x, y);
                // Transparent pixels do not erase what an earlier rectangle drew. Others replace
                // the canvas value, alpha included, without blending.
                if (c >> 24)
                    line[cx] = c;
            }
        }
    }
    return canvas;
}

// Starts a program and returns its exit code, or -1 if it does not start within ten seconds or
// crashes. output may be null when the text is not wanted.
int FfmpegDecoder::runProgram(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    // Both output channels go into one text, so a search for a message finds it whichever channel
    // it was printed to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    process.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
