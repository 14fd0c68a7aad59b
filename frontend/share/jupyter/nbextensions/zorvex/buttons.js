// The buttons of the widget module "zorvex": the plain button, the button that copies a text to the
// clipboard and the button that draws an SVG glyph.
define(['@jupyter-widgets/controls', './common'], function (controls, common) {
    'use strict';

    var moduleDefaults = common.moduleDefaults;
    var namedModel = common.namedModel;
    var element = common.element;

    const ButtonModel = namedModel(controls.ButtonModel, 'ButtonModel', 'ButtonView');

    class ButtonView extends controls.ButtonView {
    }

    // Puts `text` on the clipboard; resolves to true on success. Never rejects.
    function copyToClipboard(text) {
        function withSelection() {
            var area = element('textarea', 'zorvex-clipboard-helper');
            area.value = text;
            area.setAttribute('readonly', '');
            area.style.position = 'fixed';
            area.style.top = '0';
            area.style.left = '0';
            area.style.opacity = '0';
            document.body.appendChild(area);
            var active = document.activeElement;
            area.select();
            var copied = false;
            try {
                copied = document.execCommand('copy');
            } catch (error) {
                copied = false;
            }
            document.body.removeChild(area);
            if (active && active.focus) {
                active.focus();
            }
            return copied;
        }
        if (navigator.clipboard && window.isSecureContext) {
            return navigator.clipboard.writeText(text).then(function () {
                return true;
            }, function () {
                return withSelection();
            });
        }
        return Promise.resolve(withSelection());
    }

    class ZvxClipboardButtonModel extends ButtonModel {
        defaults() {
            return Object.assign({}, super.defaults(),
                moduleDefaults('ZvxClipboardButtonModel', 'ZvxClipboardButtonView'), {copy_string: ''});
        }
    }

    class ZvxClipboardButtonView extends ButtonView {
        render() {
            super.render();
            // Copy within the click itself: browsers allow clipboard writes only in a user gesture.
            this.el.addEventListener('click', this._copy.bind(this));
        }

        _copy() {
            var view = this;
            copyToClipboard(this.model.get('copy_string')).then(function (copied) {
                view.el.setAttribute('data-zorvex-copied', copied ? 'yes' : 'no');
            });
        }
    }

    var SVG_NS = 'http://www.w3.org/2000/svg';

    class VectorButtonModel extends ButtonModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('VectorButtonModel', 'VectorButtonView'), {
                svg_size: '12',
                view_box: '',
                path: ''
            });
        }
    }

    class VectorButtonView extends ButtonView {
        render() {
            super.render();
            this.listenTo(this.model, 'change:svg_size change:view_box change:path', this.update);
        }

        update() {
            var result = super.update.apply(this, arguments);
            this._drawGlyph();
            return result;
        }

        _drawGlyph() {
            if (this._glyph && this._glyph.parentNode) {
                this._glyph.parentNode.removeChild(this._glyph);
            }
            var size = this.model.get('svg_size');
            var svg = document.createElementNS(SVG_NS, 'svg');
            svg.setAttribute('class', 'zorvex-vector-glyph');
            svg.setAttribute('width', size);
            svg.setAttribute('height', size);
            if (this.model.get('view_box')) {
                svg.setAttribute('viewBox', this.model.get('view_box'));
            }
            svg.setAttribute('aria-hidden', 'true');
            var path = document.createElementNS(SVG_NS, 'path');
            path.setAttribute('d', this.model.get('path'));
            svg.appendChild(path);
            this.el.insertBefore(svg, this.el.firstChild);
            this._glyph = svg;
        }
    }

    return {
        ButtonModel: ButtonModel,
        ButtonView: ButtonView,
        ZvxClipboardButtonModel: ZvxClipboardButtonModel,
        ZvxClipboardButtonView: ZvxClipboardButtonView,
        VectorButtonModel: VectorButtonModel,
        VectorButtonView: VectorButtonView
    };
});
