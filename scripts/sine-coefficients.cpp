// Finds the coefficients of the two polynomials of engine/Sine-inl.h:
//
//   sin r = r + r^3 S(r^2)             S(z) = s[0] + s[1] z + ... + s[5] z^5
//   cos r = 1 - r^2 / 2 + r^4 C(r^2)   C(z) = c[0] + c[1] z + ... + c[5] z^5
//
// for |r| <= rMax, each the minimax fit of the relative error of the sine or the cosine, by the
// Remez exchange in long double, then rounded to doubles one coefficient at a time from the
// lowest up, those above refitted after each rounding. Prints them and their largest errors.
//
//   g++ -O2 -o sine-coefficients scripts/sine-coefficients.cpp && ./sine-coefficients
#include <cmath>
#include <cstdio>
#include <vector>

using Real = long double;

namespace
{
    constexpr int numCoefficients = 6;
    constexpr Real rMax = 0.7854L; // a little over pi / 4

    // (sin r - r) / r^3 and (cos r - 1 + r^2 / 2) / r^4 as their series in z = r^2, which
    // converge fast for z <= 0.62 and lose nothing to cancellation.
    Real sineTail (Real z)
    {
        Real term = -1.0L / 6.0L, sum = 0;

        for (int n = 1; n < 30; ++n)
        {
            sum += term;
            term *= -z / ((2 * n + 2) * (2 * n + 3));
        }

        return sum;
    }

    Real cosineTail (Real z)
    {
        Real term = 1.0L / 24.0L, sum = 0;

        for (int n = 2; n < 30; ++n)
        {
            sum += term;
            term *= -z / ((2 * n + 1) * (2 * n + 2));
        }

        return sum;
    }

    // The relative error of sin or cos per unit error in its tail polynomial.
    Real sineWeight (Real z)   { const auto r = sqrtl (z); return r * z / (r + r * z * sineTail (z)); }
    Real cosineWeight (Real z) { return z * z / (1 - z / 2 + z * z * cosineTail (z)); }

    Real evaluate (const std::vector<Real>& c, Real z)
    {
        Real sum = 0;
        for (auto i = (int) c.size() - 1; i >= 0; --i)
            sum = sum * z + c[(size_t) i];
        return sum;
    }

    std::vector<Real> solve (std::vector<std::vector<Real>> a, std::vector<Real> b)
    {
        const auto n = b.size();
        for (size_t i = 0; i < n; ++i)
        {
            auto pivot = i;
            for (auto r = i + 1; r < n; ++r)
                if (fabsl (a[r][i]) > fabsl (a[pivot][i]))
                    pivot = r;
            std::swap (a[i], a[pivot]);
            std::swap (b[i], b[pivot]);
            for (auto r = i + 1; r < n; ++r)
            {
                const auto f = a[r][i] / a[i][i];
                for (auto c = i; c < n; ++c)
                    a[r][c] -= f * a[i][c];
                b[r] -= f * b[i];
            }
        }
        std::vector<Real> x (n);
        for (auto i = n; i-- > 0;)
        {
            auto s = b[i];
            for (auto c = i + 1; c < n; ++c)
                s -= a[i][c] * x[c];
            x[i] = s / a[i][i];
        }
        return x;
    }

    /** Fits the coefficients from index `first` on, those below it being held as they are,
        so that the weighted error w (p - f) over (0, zMax] levels out; returns its maximum. */
    Real remez (Real (*f) (Real), Real (*w) (Real), std::vector<Real>& c, size_t first, Real zMax,
                std::vector<Real>& reference)
    {
        const auto numFree = c.size() - first;
        const auto m = numFree + 1;
        const int gridSize = 40000;
        std::vector<Real> grid;
        for (int g = 1; g <= gridSize; ++g)
            grid.push_back (zMax * (1 - cosl (M_PIl * g / gridSize)) / 2);

        // Chebyshev points to begin with; after that the last fit's reference, less its lowest
        // point, where the weight is smallest.
        if (reference.empty())
            for (size_t i = 0; i < m; ++i)
                reference.push_back (zMax * (1 - cosl (M_PIl * (i + 0.5L) / m)) / 2);
        else
            reference.erase (reference.begin(), reference.end() - (long) m);
        auto bestReference = reference;

        const auto errorAt = [&] (Real z) { return w (z) * (evaluate (c, z) - f (z)); };
        Real largest = 0, best = INFINITY;
        auto bestCoefficients = c;

        for (int iteration = 0; iteration < 40; ++iteration)
        {
            // p(z_i) + (-1)^i E / w(z_i) = f(z_i) for the free coefficients and E.
            std::vector<std::vector<Real>> a (m, std::vector<Real> (m));
            std::vector<Real> b (m);
            for (size_t i = 0; i < m; ++i)
            {
                const auto z = reference[i];
                Real fixed = 0, power = 1;
                for (size_t j = 0; j < c.size(); ++j, power *= z)
                {
                    if (j < first)
                        fixed += c[j] * power;
                    else
                        a[i][j - first] = power;
                }
                a[i][numFree] = (i % 2 == 0 ? 1 : -1) / w (z);
                b[i] = f (z) - fixed;
            }
            const auto x = solve (a, b);
            for (size_t j = 0; j < numFree; ++j)
                c[first + j] = x[j];

            std::vector<Real> errors;
            largest = 0;
            for (auto z : grid)
            {
                errors.push_back (errorAt (z));
                largest = fmaxl (largest, fabsl (errors.back()));
            }
            if (largest < best)
            {
                best = largest;
                bestCoefficients = c;
                bestReference = reference;
            }

            // The new reference: the largest error in each run of one sign, where a run ends
            // only at an error of the other sign above a quarter of the levelled one and a 64th
            // of the largest (smaller ones may be the rounding noise of long double); of more
            // than m such peaks, the m in a row that hold the largest and whose smallest is
            // largest.
            const auto level = fabsl (x[numFree]);
            std::vector<Real> points, peaks;
            for (size_t g = 0; g < grid.size(); ++g)
            {
                const auto e = errors[g];
                if (fabsl (e) < fmaxl (level / 4, largest / 64))
                    continue;
                if (peaks.empty() || (e > 0) != (peaks.back() > 0))
                {
                    points.push_back (grid[g]);
                    peaks.push_back (e);
                }
                else if (fabsl (e) > fabsl (peaks.back()))
                {
                    points.back() = grid[g];
                    peaks.back() = e;
                }
            }
            if (points.size() < m)
                break;
            size_t top = 0;
            for (size_t i = 1; i < peaks.size(); ++i)
                if (fabsl (peaks[i]) > fabsl (peaks[top]))
                    top = i;
            size_t bestStart = 0;
            Real bestLow = -1;
            for (size_t s = top + 1 >= m ? top + 1 - m : 0; s <= top && s + m <= peaks.size(); ++s)
            {
                Real low = INFINITY;
                for (size_t i = s; i < s + m; ++i)
                    low = fminl (low, fabsl (peaks[i]));
                if (low > bestLow)
                {
                    bestLow = low;
                    bestStart = s;
                }
            }
            points = std::vector<Real> (points.begin() + (long) bestStart, points.begin() + (long) (bestStart + m));
            reference = points;
        }
        c = bestCoefficients;
        reference = bestReference;
        return best;
    }

    void fit (const char* name, Real (*f) (Real), Real (*w) (Real))
    {
        const auto zMax = rMax * rMax;
        std::vector<Real> c (numCoefficients, 0), reference;
        const auto unrounded = remez (f, w, c, 0, zMax, reference);

        for (size_t j = 0; j < c.size(); ++j)
        {
            c[j] = (double) c[j];
            if (j + 1 < c.size())
                remez (f, w, c, j + 1, zMax, reference);
        }

        Real largest = 0;
        for (int g = 0; g <= 1000000; ++g)
        {
            const auto z = zMax * g / 1000000;
            largest = fmaxl (largest, fabsl (w (z) * (evaluate (c, z) - f (z))));
        }
        printf ("%s: largest relative error 2^%.2Lf as fitted, 2^%.2Lf rounded to doubles\n",
                name, log2l (unrounded), log2l (largest));
        for (auto v : c)
            printf ("    %a  %.17g\n", (double) v, (double) v);
    }
}

int main()
{
    fit ("sin", sineTail, sineWeight);
    fit ("cos", cosineTail, cosineWeight);
}
