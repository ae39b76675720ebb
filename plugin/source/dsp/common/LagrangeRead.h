#pragma once

#include "dsp/common/Lanes.h"

#include <array>

namespace twdsp::lagrange
{
/** Fourth-order Lagrange interpolation over five nodes, for a scalar or any lane type of Lanes.h.

    The nodes n[0] .. n[4] lie at the delays centre - 2 .. centre + 2, n[0] the newest, and x is the
    read point's delay less the centre's. Node k's weight is the product of the four factors
    f[j] = x - (j - 2), j != k, over 24, 6, 4, 6 and 24, its sign alternating from +.

    The reverb types grew their reads apart: the same polynomial, its factors multiplied in
    different orders, the node taken into the product or applied to the finished weight, the
    denominators divided or multiplied as rounded reciprocals. Each order rounds its own way and
    is part of its type's sound, so each is kept here under its own name, and a vector kernel
    matches its scalar reference by instantiating the same form for its lanes. */

/** Orders in which a term multiplies its four factors (by the factors' offsets from x). */
enum class Order
{
    descending,  // x + 2, x + 1, x, x - 1, x - 2
    fromX,       // x, x + 1, x + 2, x - 1, x - 2
    fromXPlusOne // x + 1, x + 2, x, x - 1, x - 2
};

/** Where the node enters a term. */
enum class Node
{
    timesWeight,  // the weight is finished, then multiplied by its node
    intoProduct   // the node starts the product, which is then divided
};

/** How a weight's denominator is applied. */
enum class Scale
{
    divide,            // product / 24
    roundedReciprocal  // product * (1 / 24 rounded to the lane type)
};

template <typename T>
using Five = std::array<T, 5>;

/** The five factors x + 2, x + 1, x, x - 1, x - 2. */
template <typename T>
[[gnu::always_inline]] inline Five<T> factorsAround (const T& x) noexcept
{
    using L = lanes::Lane<T>;
    return { x + L (2), x + L (1), x, x - L (1), x - L (2) };
}

/** The same five factors formed from the point's offset below the newest node's delay less
    one, base = x - 3: 5 + base, 4 + base, 3 + base, 2 + base, 1 + base. */
template <typename T>
[[gnu::always_inline]] inline Five<T> factorsFromBase (const T& base) noexcept
{
    using L = lanes::Lane<T>;
    return { L (5) + base, L (4) + base, L (3) + base, L (2) + base, L (1) + base };
}

namespace detail
{
    constexpr std::array<int, 5> sequence (Order order)
    {
        switch (order)
        {
            case Order::fromX: return { 2, 1, 0, 3, 4 };
            case Order::fromXPlusOne: return { 1, 0, 2, 3, 4 };
            case Order::descending: break;
        }
        return { 0, 1, 2, 3, 4 };
    }

    /** The factors of node k's term, in the order's sequence. */
    template <Order order, int k>
    constexpr std::array<int, 4> others()
    {
        std::array<int, 4> o {};
        int i = 0;
        for (const int j : sequence (order))
            if (j != k)
                o[(size_t) i++] = j;
        return o;
    }

    constexpr double denominators[5] { 24.0, 6.0, 4.0, 6.0, 24.0 };

    /** The four factors of node k's term multiplied in order; negated, with the first one's sign
        turned (which rounds the same as turning the product's). */
    template <Order order, int k, typename T>
    [[gnu::always_inline]] inline T product (const Five<T>& f) noexcept
    {
        constexpr auto o = others<order, k>();
        return f[o[0]] * f[o[1]] * f[o[2]] * f[o[3]];
    }
    template <Order order, int k, typename T>
    [[gnu::always_inline]] inline T negatedProduct (const Five<T>& f) noexcept
    {
        constexpr auto o = others<order, k>();
        return -f[o[0]] * f[o[1]] * f[o[2]] * f[o[3]];
    }
    /** lead times the four factors of node k's term in order. */
    template <Order order, int k, typename T>
    [[gnu::always_inline]] inline T product (const T& lead, const Five<T>& f) noexcept
    {
        constexpr auto o = others<order, k>();
        return lead * f[o[0]] * f[o[1]] * f[o[2]] * f[o[3]];
    }

    /** p over node k's denominator; the middle one, 4, scales exactly either way. */
    template <Scale scale, int k, typename T>
    [[gnu::always_inline]] inline T scaled (const T& p) noexcept
    {
        using L = lanes::Lane<T>;
        if constexpr (k == 2)
            return p * L (0.25);
        else if constexpr (scale == Scale::divide)
            return p / L (denominators[k]);
        else
            return p * (L (1) / L (denominators[k]));
    }

    template <Order order, Node node, int k, typename T>
    [[gnu::always_inline]] inline T term (const Five<T>& n, const Five<T>& f) noexcept
    {
        if constexpr (node == Node::timesWeight)
            return scaled<Scale::divide, k> (product<order, k> (f)) * n[k];
        else
            return scaled<Scale::divide, k> (product<order, k> (n[k], f));
    }
} // namespace detail

/** The interpolated value, its terms added and subtracted in node order:
    ((((t0 - t1) + t2) - t3) + t4). */
template <Order order, Node node, typename T>
[[gnu::always_inline]] inline T interpolate (const Five<T>& n, const Five<T>& f) noexcept
{
    using detail::term;
    return term<order, node, 0> (n, f) - term<order, node, 1> (n, f) + term<order, node, 2> (n, f)
         - term<order, node, 3> (n, f) + term<order, node, 4> (n, f);
}

/** The five weights with their signs, for reads that apply one set of weights to several rings or
    skip nodes: w1 and w3 are the negated products. */
template <Order order, Scale scale, typename T>
[[gnu::always_inline]] inline Five<T> signedWeights (const Five<T>& f) noexcept
{
    using detail::negatedProduct;
    using detail::product;
    using detail::scaled;
    return { scaled<scale, 0> (product<order, 0> (f)), scaled<scale, 1> (negatedProduct<order, 1> (f)),
             scaled<scale, 2> (product<order, 2> (f)), scaled<scale, 3> (negatedProduct<order, 3> (f)),
             scaled<scale, 4> (product<order, 4> (f)) };
}

/** The nodes of four reads, newest first, one read to a lane, from rings that repeat their first
    samples past their end: read r's nodes lie at oldest[r][4] (the newest) down to oldest[r][0]. */
[[gnu::always_inline]] inline Five<lanes::Float4> nodesOfFour (const float* a, const float* b, const float* c, const float* d) noexcept
{
    using lanes::Float4;
    auto n4 = lanes::load<Float4> (a), n3 = lanes::load<Float4> (b), n2 = lanes::load<Float4> (c), n1 = lanes::load<Float4> (d);
    lanes::transpose (n4, n3, n2, n1);
    return { Float4 { a[4], b[4], c[4], d[4] }, n1, n2, n3, n4 };
}

/** The same for four reads of one ring, whose oldest nodes lie at ring[a], ring[b], ring[c] and ring[d]. */
[[gnu::always_inline]] inline Five<lanes::Float4> nodesOfFour (const float* ring, int a, int b, int c, int d) noexcept
{
    using lanes::Float4;
    auto n4 = lanes::load<Float4> (ring + a), n3 = lanes::load<Float4> (ring + b), n2 = lanes::load<Float4> (ring + c),
         n1 = lanes::load<Float4> (ring + d);
    lanes::transpose (n4, n3, n2, n1);
    return { Float4 { ring[a + 4], ring[b + 4], ring[c + 4], ring[d + 4] }, n1, n2, n3, n4 };
}

/** The nodes of two reads widened to double, newest first, read a in lane 0 and read b in lane 1;
    each read's nodes lie at its pointer's [4] (the newest) down to [0]. */
[[gnu::always_inline]] inline Five<lanes::Double2> nodesOfTwo (const float* a, const float* b) noexcept
{
    using lanes::Float4;
    const auto nodesA = lanes::load<Float4> (a), nodesB = lanes::load<Float4> (b);
    const Float4 low = __builtin_shufflevector (nodesA, nodesB, 0, 4, 1, 5), high = __builtin_shufflevector (nodesA, nodesB, 2, 6, 3, 7);
    return { lanes::Double2 { (double) a[4], (double) b[4] }, lanes::widenHigh (high), lanes::widenLow (high),
             lanes::widenHigh (low), lanes::widenLow (low) };
}

/** Sum of weight times node over the five nodes in order, from zero: 0 + w0 n0 + ... + w4 n4. */
template <typename T>
[[gnu::always_inline]] inline T sumFromZero (const Five<T>& w, const Five<T>& n) noexcept
{
    T sum {};
    for (size_t k = 0; k < 5; ++k)
        sum += w[k] * n[k];
    return sum;
}
} // namespace twdsp::lagrange
