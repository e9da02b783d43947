// The strip's cairo drawing: tab backgrounds, the strip's gradient, edges
// and separators, each tab's icon (glow, colouring, gloss) and title, the
// selection cross-fade and the text badges. The widget, its layout and its
// input are in tab_strip.cpp.
#include "frame/tab_strip_drawing.h"
#include "frame/tab_strip.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {

void setSource(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void fillRect(cairo_t* cr, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void addStop(cairo_pattern_t* p, double offset, const Rgba& c) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.red, c.green, c.blue, c.alpha);
}

PangoFontDescription* fontDescription(const TabFont& font) {
    // The caller owns the returned description and must free it. Sizes below one point are raised
    // to one, and the size is absolute: size 11 becomes 11 × PANGO_SCALE Pango units.
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.size) * PANGO_SCALE);
    return desc;
}

// One line of text, `width` wide when above 0, truncated in the middle.
PangoLayout* lineLayout(cairo_t* cr, const std::string& text, const TabFont& font, double width, bool centred) {
    // The caller owns the layout and must release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Single-paragraph mode shows line breaks in the text as glyphs instead of starting new lines,
    // so a measured height is always one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // With width 0 the layout keeps its natural width and is never truncated; badges use this to
    // size themselves to their whole text.
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    }
    if (centred) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

// A scratch drawing context for measuring text outside a drawing pass.
cairo_t* scratchContext() {
    // The 1×1 surface is created on the first call and kept, but each call returns a new context,
    // which the caller must destroy.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    return cairo_create(surface);
}

// The alpha of `image` drawn into `box`, blurred by about `blur` points, as an
// A8 surface whose origin lies at (box.x − pad, box.y − pad).
cairo_surface_t* blurredAlpha(const BundleImage& image, const Rect& box, double blur, int& pad) {
    // Example: blur 10 gives a pad of 12, so a 30×30 box gets a 54×54 mask, which leaves room for
    // the blur to spread without being cut at the border.
    pad = static_cast<int>(std::ceil(blur)) + 2;
    const int w = static_cast<int>(std::ceil(box.width)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(box.height)) + 2 * pad;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    // An A8 surface keeps only alpha, so the icon's colours are dropped and only its shape
    // remains.
    image.draw(cr, {static_cast<double>(pad), static_cast<double>(pad), box.width, box.height});
    cairo_destroy(cr);
    // The flush comes before the pixels are touched directly, and cairo_surface_mark_dirty at the
    // end tells cairo they changed.
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    // Three box passes each way approximate a Gaussian of sigma blur / 2.
    const int radius = std::max(1, static_cast<int>(std::lround(blur / 2)));
    // The buffer holds a copy of the row or column being blurred, because results are written back
    // into the same pixels the running sum still has to read.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> unsigned char& {
                return horizontal ? data[o * stride + i] : data[i * stride + o];
            };
            for (int i = 0; i < inner; ++i) line[static_cast<std::size_t>(i)] = at(i);
            int sum = 0;
            // Pixels outside the surface count as zero, and the sum is always divided by the full
            // window, so the shape fades out towards the mask's border.
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < inner) ? line[static_cast<std::size_t>(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                at(i) = static_cast<unsigned char>(sum / (2 * radius + 1));
                // Each step moves the window by one pixel: the pixel entering on the right is
                // added and the one leaving on the left is dropped. A pass therefore costs the
                // same whatever the radius.
                const int add = i + radius + 1, drop = i - radius;
                if (add < inner) sum += line[static_cast<std::size_t>(add)];
                if (drop >= 0) sum -= line[static_cast<std::size_t>(drop)];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    cairo_surface_mark_dirty(mask);
    return mask;
}

// The noise of a selected tab filled with the noise pattern, when the bundle
// has no "QxTabBarController.bundle/noise-pattern" of its own: faint grey
// grain, the same on every run.
std::shared_ptr<const BundleImage> builtInNoisePattern() {
    // A 64-point square tile, which fillWithImage repeats across the tab because it is given zero
    // insets.
    const int size = 64;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t seed = 0x2545F491u;
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) {
            // A 32-bit xorshift step. The fixed seed makes the sequence, and so the grain,
            // identical each time.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const std::uint32_t alpha = 0x10 + (seed & 0x0F);  // about 7 % to 12 %
            // One bit of the state chooses premultiplied white (grey equal to alpha) or black
            // (grey 0) for the pixel.
            const std::uint32_t grey = (seed >> 8) & 1 ? alpha : 0;  // premultiplied white or black
            row[x] = (alpha << 24) | (grey << 16) | (grey << 8) | grey;
        }
    }
    cairo_surface_mark_dirty(surface);
    return BundleImage::adopt(surface, 1);
}

void fillWithImage(cairo_t* cr, const BundleImage& image, const CapInsets& insets, const Rect& rect) {
    // All-zero insets tile the image across the rectangle. Any nonzero inset stretches the image
    // instead and keeps its caps.
    const bool zero = insets[0] == 0 && insets[1] == 0 && insets[2] == 0 && insets[3] == 0;
    if (zero) {
        cairo_pattern_t* pattern = image.newRepeatingPattern();
        cairo_set_source(cr, pattern);
        // cairo_set_source keeps its own reference, so the pattern stays in use after this
        // destroy. The gradients below follow the same pattern.
        cairo_pattern_destroy(pattern);
        fillRect(cr, rect.x, rect.y, rect.width, rect.height);
    } else {
        image.drawWithCapInsets(cr, rect, insets[0], insets[1], insets[2], insets[3]);
    }
}

// The top edge colour wins over the edge colour. With neither set, the result is dark grey at 80%
// opacity.
Rgba edgeColourOf(const std::optional<Rgba>& topEdge, const std::optional<Rgba>& edge) {
    if (topEdge) return *topEdge;
    if (edge) return *edge;
    return {0.1, 0.1, 0.1, 0.8};
}

}  // namespace

// Badge text is measured in Sans 12 bold, untruncated. The height is at least 18, and the width is
// at least the height, so short text gives a circle. Example: a 7×15 layout gives height 19 and
// width max(19, 17) = 19.
std::pair<double, double> QxTabBar::badgeSize(const std::string& text) const {
    cairo_t* cr = scratchContext();
    PangoLayout* layout = lineLayout(cr, text, TabFont{"Sans", 12, true}, 0, false);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    const double height = std::max(18.0, h + 4.0);
    return {std::max(height, w + 10.0), height};
}

double QxTabBar::titleHeight(const TabState& state, double width) const {
    const auto& title = state.tab.tabTitle;
    // An absent or empty title measures 0 without building a layout.
    if (!title || title->empty()) return 0;
    cairo_t* cr = scratchContext();
    PangoLayout* layout =
        lineLayout(cr, *title, state.tab.tabTitleFont.value_or(TabFont::defaultTitleFont()), width, false);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    return h;
}

void QxTabBar::draw(cairo_t* cr, double width, std::int64_t frameTime) const {
    const double height = height_;
    // The strip is laid out in this order: tab backgrounds, gradient, top edge, separators, each
    // tab's layer, then its badge. Each step paints over the earlier ones.
    const auto frames = layoutTabFrames(width, tabs_.size(), look_.tabWidth);

    cairo_save(cr);
    // The platform's initial fill colour; the separators may inherit it.
    cairo_set_source_rgb(cr, 0, 0, 0);

    // Tab backgrounds. The white and the pattern fills leave their colour as the
    // current source, which the separators use when the edge colour is clear.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const QxTab& tab = tabs_[i].tab;
        const Rect rect{frames[i].x, 0, frames[i].width, height};
        // A selected tab with no selected background image falls back to white, not to its
        // unselected image.
        const auto& image = static_cast<int>(i) == selected_ ? tab.selectedBackgroundImage : tab.backgroundImage;
        if (!image) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            fillRect(cr, rect.x, rect.y, rect.width, rect.height);
        } else {
            fillWithImage(cr, *image, tab.backgroundImageCapInsets, rect);
        }
    }

    if (look_.isGradient) {
        cairo_save(cr);
        // MULTIPLY darkens the backgrounds by the gradient's colours rather than covering them.
        // PAD extends the end colours past the gradient's ends.
        cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
        const ColourPair colours = look_.tabColors.value_or(ColourPair{Rgba::grey(0.9), Rgba::grey(0.2, 0.8)});
        addStop(gradient, 0, colours.first);
        addStop(gradient, 1, colours.second);
        cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, gradient);
        cairo_pattern_destroy(gradient);
        fillRect(cr, 0, 0, width, height);
        cairo_restore(cr);
    }

    const Rgba edge = edgeColourOf(look_.topEdgeColor, look_.edgeColor);
    if (!edge.isClear()) {
        cairo_save(cr);
        setSource(cr, edge);
        fillRect(cr, 0, 0, width, 0.1);
        // The one-point grey line just below the edge, drawn in overlay mode, lightens or darkens
        // what it covers instead of painting over it.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
        setSource(cr, Rgba::grey(0.9, 0.7));
        fillRect(cr, 0, 1, width, 1);
        cairo_restore(cr);
    }

    // With no edge colour, the separators use the same dark grey that edgeColourOf falls back to.
    if (!look_.edgeColor) setSource(cr, Rgba{0.1, 0.1, 0.1, 0.8});
    else if (!look_.edgeColor->isClear()) setSource(cr, *look_.edgeColor);
    for (const Rect& r : separatorRects(frames, height)) fillRect(cr, r.x, r.y, r.width, r.height);

    // Every tab draws its own content in a layer of its own above the strip,
    // with its badge above that.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const TabState& state = tabs_[i];
        const double w = frames[i].width;
        const bool selected = static_cast<int>(i) == selected_;
        cairo_save(cr);
        // After the translation, drawTabContent works in tab coordinates from 0 to w. The clip
        // keeps a tab's drawing out of its neighbours.
        cairo_translate(cr, frames[i].x, 0);
        cairo_rectangle(cr, 0, 0, w, height);
        cairo_clip(cr);
        if (state.tab.backgroundColor) {
            setSource(cr, *state.tab.backgroundColor);
            cairo_paint(cr);
        }
        // The content is rendered into a group so it can be composited as one layer, either alone
        // or blended with its previous drawing.
        cairo_push_group(cr);
        drawTabContent(cr, state, w, height, selected);
        cairo_pattern_t* current = cairo_pop_group(cr);
        double progress = 1;
        // A tab that is not fading, or a frameTime of 0, gives progress 1, so only the current
        // drawing is painted. Example: a quarter of kTabFadeMicros after fadeStart, progress is
        // 0.25, so the old drawing is painted at alpha 0.75 and the new one at 0.25.
        if (state.fading && frameTime != 0)
            progress = std::clamp(static_cast<double>(frameTime - state.fadeStart) / kTabFadeMicros, 0.0, 1.0);
        if (progress < 1) {
            cairo_push_group(cr);
            // The old drawing is the same tab drawn with the selection state given by
            // fadeFromSelected.
            drawTabContent(cr, state, w, height, state.fadeFromSelected);
            cairo_pattern_t* previous = cairo_pop_group(cr);
            // A cross-dissolve: old × (1 − t) + new × t.
            cairo_push_group(cr);
            cairo_set_source(cr, previous);
            cairo_paint_with_alpha(cr, 1 - progress);
            // ADD sums the two layers. With the default OVER, the old layer would be dimmed
            // further wherever the new one is opaque, and the two weights would no longer add up
            // to one.
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            cairo_set_source(cr, current);
            cairo_paint_with_alpha(cr, progress);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
            cairo_pattern_destroy(previous);
        } else {
            cairo_set_source(cr, current);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(current);
        cairo_restore(cr);

        // The badge comes after the restore, so the tab's clip no longer applies and the badge may
        // overhang its neighbours. badgeFrame gives a frame relative to the tab, which is then
        // shifted by the tab's x.
        if (const auto& badge = badges_.value(i)) {
            auto [bw, bh] = badgeSize(*badge);
            Rect frame = badgeFrame(w, bw, bh);
            frame.x += frames[i].x;
            double pop = 1;
            // The pop-in is timed like the fade, and a frameTime of 0 shows the badge at full
            // size.
            if (state.badgePopping && frameTime != 0)
                pop = std::clamp(static_cast<double>(frameTime - state.badgeStart) / kBadgePopMicros, 0.0, 1.0);
            drawBadge(cr, *badge, frame, pop);
        }
    }
    cairo_restore(cr);
}

void QxTabBar::drawTabContent(cairo_t* cr, const TabState& state, double w, double h, bool selected) const {
    const QxTab& tab = state.tab;
    // A selected tab uses its active image when one exists, and otherwise its normal image.
    const BundleImage* image = (selected && state.activeImage) ? state.activeImage.get() : state.image.get();
    const double iw = image ? image->width() : 0, ih = image ? image->height() : 0;
    const TabFont font = tab.tabTitleFont.value_or(TabFont::defaultTitleFont());
    const bool hasTitleText = tab.tabTitle && !tab.tabTitle->empty();
    double th = 0;
    PangoLayout* measure = nullptr;
    // The title is measured at the full tab width to choose the geometry. The layout is released
    // at once, and a new one is built at the title box's width for drawing.
    if (hasTitleText) {
        measure = lineLayout(cr, *tab.tabTitle, font, w, false);
        int lw = 0, lh = 0;
        pango_layout_get_pixel_size(measure, &lw, &lh);
        th = lh;
        g_object_unref(measure);
    }
    const double minimum = effectiveMinimumHeightToDisplayTitle(tab.minimumHeightToDisplayTitle, tab.tabBarHeight);
    const bool titleShown = tabShowsTitle(tab.titleIsHidden, h, minimum, state.isTabIconPresent);
    const TabContentGeometry g = tabContentGeometry(w, h, iw, ih, th, titleShown);

    // An unselected tab gets only one-point inner-stroke lines at both sides, from y = 2 down, in
    // overlay mode. The default clear colour draws nothing.
    if (!selected) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
        setSource(cr, tab.innerStrokeColor.value_or(Rgba::clear()));
        fillRect(cr, 0, 2, 1, h - 2);
        fillRect(cr, w - 1, 2, 1, h - 2);
        cairo_restore(cr);
    } else {
        const Rgba edge = edgeColourOf(tab.topEdgeColor, tab.edgeColor);
        // The fill order is: the tab's selected background image if it has one, then the bundle's
        // noise pattern, then the built-in grain.
        if (tab.isFillBackgroundNoisePattern) {
            cairo_save(cr);
            const Rect r{0, 0, w, h};
            if (tab.selectedBackgroundImage) {
                fillWithImage(cr, *tab.selectedBackgroundImage, tab.backgroundImageCapInsets, r);
            } else {
                // noisePattern_ is a mutable cache, so the lookup runs once per strip even though
                // drawing is const, and later tabs reuse the result.
                if (!noisePattern_) noisePattern_ = BundleImage::named("QxTabBarController.bundle/noise-pattern");
                if (!noisePattern_) noisePattern_ = builtInNoisePattern();
                fillWithImage(cr, *noisePattern_, CapInsets{}, r);
            }
            cairo_restore(cr);

            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
            // The gradient ends two points short of the bottom when the edge line is visible. Its
            // stops are the reverse of the strip's: the second colour at the top and the first at
            // the bottom.
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, edge.isClear() ? h : h - 2);
            const ColourPair colours =
                tab.tabSelectedColors.value_or(ColourPair{Rgba::grey(0.6), Rgba::grey(0.2, 0.4)});
            addStop(gradient, 0, colours.second);
            addStop(gradient, 1, colours.first);
            cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, gradient);
            cairo_pattern_destroy(gradient);
            fillRect(cr, 0, 0, w, h);
            cairo_restore(cr);

            cairo_save(cr);
            // This edge line is drawn whenever the noise fill is. When neither edge colour is set,
            // it uses edgeColourOf's dark grey fallback.
            setSource(cr, edge);
            fillRect(cr, 0, 0, w, 1);
            cairo_restore(cr);
        }
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
        // The selected tab's side strokes default to light grey at 40% opacity, in overlay mode.
        setSource(cr, tab.strokeColor.value_or(Rgba::grey(0.7, 0.4)));
        fillRect(cr, 0, 2, 1, h - 2);
        fillRect(cr, w - 1, 2, 1, h - 2);
        cairo_restore(cr);
    }

    // The icon is drawn only when the presence flag is set and an image was resolved above.
    if (state.isTabIconPresent && image) drawIcon(cr, state, *image, g);

    // The title is drawn centred in its box, and only when it is shown, has text and its box is
    // not empty.
    if (titleShown && hasTitleText && !g.title.isEmpty()) {
        // The default title colour is near-white for the selected tab and mid-grey otherwise.
        const Rgba colour = selected ? tab.selectedTextColor.value_or(Rgba::grey(0.961))
                                     : tab.textColor.value_or(Rgba::grey(0.461));
        cairo_save(cr);
        PangoLayout* layout = lineLayout(cr, *tab.tabTitle, font, g.title.width, true);
        setSource(cr, colour);
        cairo_move_to(cr, g.title.x, g.title.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_restore(cr);
    }
}

void QxTabBar::drawIcon(cairo_t* cr, const TabState& state, const BundleImage& image,
                        const TabContentGeometry& g) const {
    const QxTab& tab = state.tab;
    const Rect& box = g.icon;
    // An empty icon box draws nothing. A pre-rendered icon is drawn as it is, without glow,
    // colouring or gloss.
    if (box.isEmpty()) return;
    if (tab.tabIconPreRendered) {
        image.draw(cr, box);
        return;
    }

    // The glow: the icon's blurred shape in the glow colour, then the icon,
    // both in overlay blend mode.
    const Rgba glow = tab.tabIconOuterGlowColorSelected.value_or(Rgba{0.3, 0.764, 1.0, 1});
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
    // A glow colour with zero alpha skips the blur. The mask is placed pad points up and to the
    // left, so the blurred shape is centred on the icon.
    if (glow.alpha > 0) {
        int pad = 0;
        cairo_surface_t* shadow = blurredAlpha(image, box, 10, pad);
        setSource(cr, glow);
        cairo_mask_surface(cr, shadow, box.x - pad, box.y - pad);
        cairo_surface_destroy(shadow);
    }
    image.draw(cr, box);
    cairo_restore(cr);

    // The colouring, through the icon's shape, from its top edge to its bottom.
    const ColourPair colours =
        tab.tabIconColorsSelected.value_or(ColourPair{Rgba{0.082, 0.369, 0.663, 1}, Rgba{0.537, 0.773, 0.988, 1}});
    cairo_save(cr);
    // PAD keeps the top fifth of the icon solid in the second colour, which then blends into the
    // first colour at the bottom.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, box.y, 0, box.maxY());
    addStop(gradient, 0.2, colours.second);
    addStop(gradient, 1.0, colours.first);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, gradient);
    // The icon's own pattern serves as the mask, so the colouring lands only where the icon is
    // opaque.
    cairo_pattern_t* shape = image.newPatternIn(box);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(shape);
    cairo_pattern_destroy(gradient);
    cairo_restore(cr);

    // The gloss, clipped to the half disc whose rim runs through the icon.
    if (tab.glossyIsHidden) return;
    const GlossDisc disc = glossDisc(g);
    const double centreY = g.flip - disc.centreY;  // the disc's centre in tab coordinates
    cairo_save(cr);
    cairo_new_path(cr);
    // In cairo's y-down space, the arc from π to 2π runs over the top of the circle. Closing the
    // path along the diameter leaves the upper half disc.
    cairo_arc(cr, disc.centreX, centreY, disc.radius, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    cairo_clip(cr);
    cairo_new_path(cr);
    // The second clip intersects the half disc with a circle of the same radius centred on the
    // icon box's top-right corner.
    cairo_arc(cr, box.maxX(), box.y, disc.radius, 0, 2 * M_PI);  // nothing beyond the end circle
    cairo_clip(cr);
    // The gloss runs from white at 15% opacity at the box's bottom-left corner up to 50% at the
    // rim of the circle around the top-right corner, masked again by the icon's shape.
    cairo_pattern_t* gloss = cairo_pattern_create_radial(box.x, box.maxY(), 0, box.maxX(), box.y, disc.radius);
    cairo_pattern_add_color_stop_rgba(gloss, 0, 1, 1, 1, 0.15);
    cairo_pattern_add_color_stop_rgba(gloss, 1, 1, 1, 1, 0.5);
    cairo_pattern_set_extend(gloss, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, gloss);
    cairo_pattern_t* glossShape = image.newPatternIn(box);
    cairo_mask(cr, glossShape);
    cairo_pattern_destroy(glossShape);
    cairo_pattern_destroy(gloss);
    cairo_restore(cr);
}

void QxTabBar::drawBadge(cairo_t* cr, const std::string& text, const Rect& frame, double progress) const {
    // A progress of 0 or an empty frame draws nothing.
    if (progress <= 0 || frame.isEmpty()) return;
    cairo_save(cr);
    // The badge scales about its centre from 20% to full size. Example: progress 0.5 gives scale
    // 0.6.
    const double scale = 0.2 + 0.8 * progress;
    cairo_translate(cr, frame.midX(), frame.midY());
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -frame.width / 2, -frame.height / 2);
    // The badge is drawn into a group and painted with alpha equal to progress, so its fill, rim
    // and text fade in together.
    cairo_push_group(cr);
    const double r = frame.height / 2;
    cairo_new_sub_path(cr);
    // Two semicircles of radius half the height, joined by straight sides, make a pill shape. When
    // the width equals the height, the shape is a circle.
    cairo_arc(cr, frame.width - r, r, r, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.93, 0.2, 0.17);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // The text uses the white source left by the rim stroke and is centred in the frame.
    PangoLayout* layout = lineLayout(cr, text, TabFont{"Sans", 12, true}, 0, false);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_move_to(cr, (frame.width - tw) / 2, (frame.height - th) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, progress);
    cairo_restore(cr);
}

}  // namespace velmora
