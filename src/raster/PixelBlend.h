#pragma once

#include <juce_graphics/juce_graphics.h>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

/** Runs of juce::PixelARGB::blend (a premultiplied pixel over another: each
    component becomes the source's plus the destination's times
    (256 - source alpha) / 256, limited to 255), four pixels at a time in
    16-bit lanes with the same integer steps, so the pixels are the same as
    one blend after another. */
namespace kaveta::pixelblend
{
#if defined(__SSE2__)
namespace detail
{
    /** Lanes hold B, G, R, A of two pixels. */
    inline __m128i overLanes (__m128i s, __m128i d) noexcept
    {
        __m128i alphas = _mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3));
        alphas = _mm_shufflehi_epi16 (alphas, _MM_SHUFFLE (3, 3, 3, 3));
        const __m128i inverse = _mm_sub_epi16 (_mm_set1_epi16 (256), alphas);
        return _mm_add_epi16 (s, _mm_srli_epi16 (_mm_mullo_epi16 (d, inverse), 8));
    }

    inline __m128i overFour (__m128i s, __m128i d) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = overLanes (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
        const __m128i high = overLanes (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
        return _mm_packus_epi16 (low, high); // sums reach 510 at most: saturation is the limit to 255
    }
} // namespace detail
#endif

/** dest[i].blend (source[column[i]]) for i < width. Groups of clear source
    pixels leave the destination alone, as the blend would. */
inline void blendPicked (juce::PixelARGB* dest, const juce::PixelARGB* source, const int* column, int width) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= width; i += 4)
    {
        const __m128i s = _mm_set_epi32 ((int) source[column[i + 3]].getNativeARGB(), (int) source[column[i + 2]].getNativeARGB(),
                                         (int) source[column[i + 1]].getNativeARGB(), (int) source[column[i]].getNativeARGB());
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (s, _mm_setzero_si128())) == 0xffff)
            continue;

        auto* target = reinterpret_cast<__m128i*> (dest + i);
        _mm_storeu_si128 (target, detail::overFour (s, _mm_loadu_si128 (target)));
    }
#endif
    for (; i < width; ++i)
        dest[i].blend (source[column[i]]);
}

/** dest[i].blend (colour) for i < width: the renderer's blendLine. */
inline void blendColour (juce::PixelARGB* dest, juce::PixelARGB colour, int width) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32 ((int) colour.getNativeARGB());
    for (; i + 4 <= width; i += 4)
    {
        auto* target = reinterpret_cast<__m128i*> (dest + i);
        _mm_storeu_si128 (target, detail::overFour (s, _mm_loadu_si128 (target)));
    }
#endif
    for (; i < width; ++i)
        dest[i].blend (colour);
}
} // namespace kaveta::pixelblend
