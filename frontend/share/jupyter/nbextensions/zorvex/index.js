// The widget module "zorvex": the browser side of zorvex's own widgets for the classic Notebook.
//
// Plain JavaScript loaded by RequireJS (no build step). The widget manager's base classes are ES6
// classes, so every model and view here is an ES6 class that extends them; model defaults merge
// the base's defaults.
//
// Each kernel-side widget names its model and view (for example "ZvxTextModel" / "ZvxTextView") in
// module "zorvex"; this module exports a class under every one of those names.
define(['@jupyter-widgets/base', '@jupyter-widgets/controls'], function (base, controls) {
    'use strict';

    // The version under which this module is published; the kernel side names it in every model
    // (zorvex.__widgets_version__).
    var VERSION = '0.1.0';

    function moduleDefaults(modelName, viewName) {
        return {
            _model_name: modelName,
            _view_name: viewName,
            _model_module: 'zorvex',
            _view_module: 'zorvex',
            _model_module_version: VERSION,
            _view_module_version: VERSION
        };
    }

    // A model class of `Base` that adds nothing but the names of its model and view.
    function namedModel(Base, modelName, viewName) {
        return class extends Base {
            defaults() {
                return Object.assign({}, super.defaults(), moduleDefaults(modelName, viewName));
            }
        };
    }

    function element(tag, className) {
        var node = document.createElement(tag);
        if (className) {
            node.className = className;
        }
        return node;
    }

    // Tells the notebook to keep its keyboard shortcuts away from keys typed inside `node`.
    function shieldFromNotebookShortcuts(node) {
        var jupyter = window.Jupyter;
        if (jupyter && jupyter.keyboard_manager && jupyter.keyboard_manager.register_events) {
            jupyter.keyboard_manager.register_events(node);
        }
    }

    // Resolves once every value change of `model` that the widget manager holds back (it sends at
    // most one update per kernel round trip) has been handed to the kernel connection. Messages
    // sent afterwards reach the kernel after those changes.
    function whenChangesSent(model, timeoutMs) {
        var started = Date.now();
        return new Promise(function (resolve) {
            (function check() {
                var buffered = model._msg_buffer;
                if (buffered === null || buffered === undefined || Date.now() - started > timeoutMs) {
                    resolve();
                } else {
                    setTimeout(check, 5);
                }
            })();
        });
    }

    // ---------------------------------------------------------------- text input

    class ZvxTextModel extends base.DOMWidgetModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('ZvxTextModel', 'ZvxTextView'), {
                value: '',
                placeholder: '',
                focus_after_init: false,
                _did_focus_after_init: false
            });
        }
    }

    class ZvxTextView extends base.DOMWidgetView {
        render() {
            super.render();
            this.input = element('input', 'widget-input zorvex-text-input');
            this.input.type = 'text';
            this.input.setAttribute('autocomplete', 'off');
            this.input.setAttribute('spellcheck', 'false');
            this.el.appendChild(this.input);
            shieldFromNotebookShortcuts(this.el);

            this.input.addEventListener('input', this._handleInput.bind(this));
            this.input.addEventListener('keydown', this._handleKeydown.bind(this));
            this.listenTo(this.model, 'change:value', this._showValue);
            this.listenTo(this.model, 'change:placeholder', this._showPlaceholder);
            this._showValue();
            this._showPlaceholder();
            this.displayed.then(this._maybeFocusAfterInit.bind(this));
        }

        _showValue() {
            var value = this.model.get('value');
            if (this.input.value !== value) {
                this.input.value = value;
            }
        }

        _showPlaceholder() {
            this.input.placeholder = this.model.get('placeholder');
        }

        _pushValue() {
            if (this.model.get('value') !== this.input.value) {
                this.model.set('value', this.input.value, {updated_view: this});
                this.touch();
            }
        }

        _handleInput() {
            this._pushValue();
        }

        _handleKeydown(event) {
            if (event.key !== 'Enter' || event.isComposing) {
                return;
            }
            event.preventDefault();
            // The kernel reads the text from `value`: send the Enter message only after the text
            // on screen has gone out as `value`, never ahead of a held-back update.
            this._pushValue();
            var model = this.model;
            whenChangesSent(model, 10000).then(function () {
                model.send({type: 'on_press_enter'});
            });
        }

        _maybeFocusAfterInit() {
            if (!this.model.get('focus_after_init') || this.model.get('_did_focus_after_init')) {
                return;
            }
            var input = this.input;
            // The output area may still be laid out: focus on the next frame.
            window.requestAnimationFrame(function () {
                input.focus();
            });
            this.model.set('_did_focus_after_init', true);
            this.touch();
        }
    }

    // ---------------------------------------------------------------- formula input with suggestions

    // Characters that end a column name in a formula; the word being typed starts after the last.
    var FORMULA_SEPARATORS = '+-*/%()<>=!&|,~^[]';

    class ZvxAutocompleteTextModel extends base.DOMWidgetModel {
        defaults() {
            return Object.assign({}, super.defaults(),
                moduleDefaults('ZvxAutocompleteTextModel', 'ZvxAutocompleteTextView'), {
                    value: '',
                    placeholder: '',
                    focus_after_init: false
                });
        }
    }

    // A one-line input that asks the kernel for the column names matching the word being typed
    // ({type: "get_suggestions", word, request_id}) and offers its answer in a list: arrow keys
    // move, Enter or Tab take the name, Escape closes the list; Enter without a list submits.
    class ZvxAutocompleteTextView extends base.DOMWidgetView {
        render() {
            super.render();
            this.el.classList.add('widget-text');
            this.input = element('input', 'widget-input zorvex-text-input');
            this.input.type = 'text';
            this.input.setAttribute('autocomplete', 'off');
            this.input.setAttribute('spellcheck', 'false');
            this.list = element('div', 'zorvex-suggestions');
            this.list.style.display = 'none';
            this.el.appendChild(this.input);
            this.el.appendChild(this.list);
            shieldFromNotebookShortcuts(this.el);
            this._suggestions = [];
            this._chosen = -1;
            this._requestId = 0;

            this.input.addEventListener('input', this._handleInput.bind(this));
            this.input.addEventListener('keydown', this._handleKeydown.bind(this));
            this.input.addEventListener('blur', this._closeSoon.bind(this));
            this.list.addEventListener('mousedown', this._handleListClick.bind(this));
            this.listenTo(this.model, 'change:value', this._showValue);
            this.listenTo(this.model, 'change:placeholder', this._showPlaceholder);
            this.listenTo(this.model, 'msg:custom', this._handleMessage);
            this._showValue();
            this._showPlaceholder();
            var view = this;
            this.displayed.then(function () {
                if (view.model.get('focus_after_init')) {
                    window.requestAnimationFrame(function () {
                        view.input.focus();
                    });
                }
            });
        }

        _showValue() {
            if (this.input.value !== this.model.get('value')) {
                this.input.value = this.model.get('value');
            }
        }

        _showPlaceholder() {
            this.input.placeholder = this.model.get('placeholder');
        }

        _pushValue() {
            if (this.model.get('value') !== this.input.value) {
                this.model.set('value', this.input.value, {updated_view: this});
                this.touch();
            }
        }

        _currentWord() {
            var before = this.input.value.slice(0, this.input.selectionStart);
            var start = 0;
            for (var i = before.length - 1; i >= 0; i--) {
                if (FORMULA_SEPARATORS.indexOf(before[i]) >= 0) {
                    start = i + 1;
                    break;
                }
            }
            var word = before.slice(start);
            var trimmed = word.replace(/^\s+/, '');
            return {word: trimmed, start: start + (word.length - trimmed.length), end: before.length};
        }

        _handleInput() {
            this._pushValue();
            var current = this._currentWord();
            this._requestId += 1;
            if (!current.word) {
                this._close();
                return;
            }
            this.send({type: 'get_suggestions', word: current.word, request_id: this._requestId});
        }

        _handleMessage(content) {
            if (!content || content.type !== 'suggestions' || content.request_id !== this._requestId) {
                return;
            }
            this._suggestions = content.suggestions || [];
            this._chosen = this._suggestions.length ? 0 : -1;
            this._drawList();
        }

        _drawList() {
            this.list.textContent = '';
            if (!this._suggestions.length) {
                this.list.style.display = 'none';
                return;
            }
            for (var i = 0; i < this._suggestions.length; i++) {
                var item = element('div', 'zorvex-suggestion' + (i === this._chosen ? ' zorvex-suggestion-chosen' : ''));
                item.textContent = this._suggestions[i];
                item.setAttribute('data-index', String(i));
                this.list.appendChild(item);
            }
            this.list.style.display = '';
        }

        _close() {
            this._suggestions = [];
            this._chosen = -1;
            this._drawList();
        }

        _closeSoon() {
            var view = this;
            setTimeout(function () {
                view._close();
            }, 150);
        }

        _take(index) {
            var name = this._suggestions[index];
            if (name === undefined) {
                return;
            }
            var current = this._currentWord();
            var text = this.input.value;
            this.input.value = text.slice(0, current.start) + name + text.slice(current.end);
            var caret = current.start + name.length;
            this.input.setSelectionRange(caret, caret);
            this._requestId += 1;
            this._close();
            this._pushValue();
        }

        _handleListClick(event) {
            var item = event.target.closest('[data-index]');
            if (item) {
                event.preventDefault();
                this._take(Number(item.getAttribute('data-index')));
            }
        }

        _handleKeydown(event) {
            var open = this._suggestions.length > 0;
            if (open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
                event.preventDefault();
                var step = event.key === 'ArrowDown' ? 1 : -1;
                this._chosen = (this._chosen + step + this._suggestions.length) % this._suggestions.length;
                this._drawList();
            } else if (open && (event.key === 'Enter' || event.key === 'Tab') && this._chosen >= 0) {
                event.preventDefault();
                this._take(this._chosen);
            } else if (open && event.key === 'Escape') {
                event.preventDefault();
                this._close();
            } else if (event.key === 'Enter' && !event.isComposing) {
                event.preventDefault();
                this._pushValue();
                var model = this.model;
                whenChangesSent(model, 10000).then(function () {
                    model.send({type: 'on_press_enter'});
                });
            }
        }
    }

    // ---------------------------------------------------------------- buttons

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

    // ---------------------------------------------------------------- tab header

    class ZvxTabModel extends controls.BoxModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('ZvxTabModel', 'ZvxTabView'), {
                title: '',
                closable: true
            });
        }
    }

    class ZvxTabView extends controls.BoxView {
        render() {
            super.render();
            this.titleNode = element('span', 'zorvex-tab-title');
            this.closeNode = element('span', 'zorvex-tab-close');
            this.closeNode.setAttribute('title', 'Close');
            this.closeNode.setAttribute('role', 'button');
            this.closeNode.textContent = '\u00d7';
            this.el.appendChild(this.titleNode);
            this.el.appendChild(this.closeNode);
            this.el.setAttribute('role', 'tab');
            this.el.addEventListener('click', this._handleClick.bind(this));
            this.listenTo(this.model, 'change:title change:closable', this._showHeader);
            this._showHeader();
        }

        _showHeader() {
            this.titleNode.textContent = this.model.get('title');
            this.closeNode.style.display = this.model.get('closable') ? '' : 'none';
        }

        _handleClick(event) {
            if (this.closeNode.contains(event.target)) {
                event.stopPropagation();
                this.send({type: 'on_close'});
            } else {
                this.send({type: 'on_click'});
            }
        }
    }

    // ---------------------------------------------------------------- UI thread relay

    const ZvxUiThreadRelayModel = namedModel(controls.BoxModel, 'ZvxUiThreadRelayModel', 'ZvxUiThreadRelayView');

    // Answers every message of the kernel with one message of its own, and sends one when shown:
    // the kernel handles those on its main thread.
    class ZvxUiThreadRelayView extends controls.BoxView {
        render() {
            super.render();
            this.el.classList.add('zorvex-ui-thread-relay');
            this.listenTo(this.model, 'msg:custom', this._answer);
            var view = this;
            this.displayed.then(function () {
                view.send({type: 'displayed'});
            });
        }

        _answer() {
            this.send({type: 'answer'});
        }
    }

    // ---------------------------------------------------------------- clickable, attention dot and frame

    const ZvxClickableModel = namedModel(controls.BoxModel, 'ZvxClickableModel', 'ZvxClickableView');

    class ZvxClickableView extends controls.BoxView {
        render() {
            super.render();
            var view = this;
            this.el.addEventListener('click', function () {
                view.send({type: 'on_click'});
            });
        }
    }

    const ZvxAttentionDotModel = namedModel(controls.BoxModel, 'ZvxAttentionDotModel', 'ZvxAttentionDotView');

    class ZvxAttentionDotView extends controls.BoxView {
        render() {
            super.render();
            this.el.tabIndex = 0;
            shieldFromNotebookShortcuts(this.el);
            this.listenTo(this.model, 'msg:custom', this._takeFocus);
            this.displayed.then(this._takeFocus.bind(this));
        }

        _takeFocus() {
            var node = this.el;
            window.requestAnimationFrame(function () {
                node.focus({preventScroll: true});
            });
        }
    }

    const ZvxAttentionFrameModel = namedModel(controls.BoxModel, 'ZvxAttentionFrameModel', 'ZvxAttentionFrameView');

    // A vertical box whose keyboard events stay inside: the notebook's shortcuts never see keys
    // typed into a form. Tab still moves the focus (that is the key's default action, not a
    // listener's).
    class ZvxAttentionFrameView extends controls.VBoxView {
        render() {
            super.render();
            var stop = function (event) {
                event.stopPropagation();
            };
            this.el.addEventListener('keydown', stop);
            this.el.addEventListener('keypress', stop);
            this.el.addEventListener('keyup', stop);
        }
    }

    // ---------------------------------------------------------------- data grid

    var ROW_HEIGHT = 26;          // px; the stylesheet gives rows this height
    var VISIBLE_ROWS = 15;        // rows in view before the viewport is measured
    var OVERSCAN_ROWS = 10;       // rows fetched beyond the visible ones
    var MAX_CANVAS_PX = 4000000;  // taller frames scroll proportionally
    var MAX_CACHED_PAGES = 60;

    function formatCount(n) {
        return Number(n).toLocaleString('en-US');
    }

    class ZvxGridModel extends base.DOMWidgetModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('ZvxGridModel', 'ZvxGridView'), {
                columns: [],
                numeric_columns: [],
                index_name: '',
                row_count: 0,
                generation: 0,
                page_size: 50,
                selected_column: -1
            });
        }
    }

    // A scrollable grid that shows a window of the kernel's frame. It asks the kernel for the pages
    // of rows it shows ({type: "fetch_rows", start, stop, generation}) and draws the answer
    // ({type: "rows", generation, start, rows}); all text arrives escaped. A change of `generation`
    // means that the frame changed: cached rows are dropped and the visible ones fetched again.
    // The live code export ({type: "zvx_live_code_export"}) is written into the code cell below the
    // grid's notebook cell.
    class ZvxGridView extends base.DOMWidgetView {
        render() {
            super.render();
            this.el.classList.add('zorvex-grid-view');
            this._pages = new Map();
            this._requested = new Set();
            this._scheduled = false;
            this._shownGeneration = null;

            this.viewport = element('div', 'zorvex-grid-viewport');
            this.header = element('div', 'zorvex-grid-header zorvex-grid-row');
            this.canvas = element('div', 'zorvex-grid-canvas');
            this.body = element('div', 'zorvex-grid-body');
            this.status = element('div', 'zorvex-grid-status');
            this.canvas.appendChild(this.body);
            this.viewport.appendChild(this.header);
            this.viewport.appendChild(this.canvas);
            this.el.appendChild(this.viewport);
            this.el.appendChild(this.status);

            this.viewport.addEventListener('scroll', this._schedule.bind(this));
            this.header.addEventListener('click', this._handleHeaderClick.bind(this));
            this.body.addEventListener('mouseup', this._handleTextSelection.bind(this));
            this.listenTo(this.model, 'change:generation', this._frameChanged);
            this.listenTo(this.model, 'change:columns change:numeric_columns change:index_name change:selected_column',
                this._drawHeader);
            this.listenTo(this.model, 'change:row_count', this._schedule);
            this.listenTo(this.model, 'msg:custom', this._handleMessage);
            this._drawHeader();
            this._draw();
            this.displayed.then(this._schedule.bind(this));
        }

        remove() {
            this._removed = true;
            return super.remove.apply(this, arguments);
        }

        // --- layout

        _columnCount() {
            return this.model.get('columns').length;
        }

        _rowCount() {
            return this.model.get('row_count');
        }

        _viewportRows() {
            var height = this.viewport.clientHeight - this.header.offsetHeight;
            return height > 0 ? Math.ceil(height / ROW_HEIGHT) : VISIBLE_ROWS;
        }

        _canvasHeight() {
            return Math.min(this._rowCount() * ROW_HEIGHT, MAX_CANVAS_PX);
        }

        // The first row in view, from the scroll position (proportional for very tall frames).
        _firstRow() {
            var rows = this._rowCount();
            var visible = this._viewportRows();
            var top = this.viewport.scrollTop;
            if (rows * ROW_HEIGHT <= MAX_CANVAS_PX) {
                return Math.max(0, Math.min(Math.floor(top / ROW_HEIGHT), Math.max(0, rows - 1)));
            }
            var scrollable = Math.max(1, this._canvasHeight() - visible * ROW_HEIGHT);
            var first = Math.round(Math.min(1, top / scrollable) * Math.max(0, rows - visible));
            return Math.max(0, Math.min(first, rows - 1));
        }

        // The class of the cells of column `i`: numbers stand right-aligned, the picked column
        // is highlighted.
        _cellClass(i) {
            return 'zorvex-grid-cell' + (this._numeric.has(i) ? ' zorvex-grid-numeric' : '') +
                (i === this.model.get('selected_column') ? ' zorvex-grid-selected' : '');
        }

        _drawHeader() {
            var columns = this.model.get('columns');
            this._numeric = new Set(this.model.get('numeric_columns') || []);
            var html = '<div class="zorvex-grid-cell zorvex-grid-index">' +
                '<span class="zorvex-grid-column-name">' + this.model.get('index_name') + '</span></div>';
            for (var i = 0; i < columns.length; i++) {
                html += '<div class="' + this._cellClass(i) + ' zorvex-grid-column' +
                    '" data-column="' + i + '" title="' + columns[i].name + ' (' + columns[i].dtype + ')">' +
                    '<span class="zorvex-grid-column-name">' + columns[i].name + '</span>' +
                    '<span class="zorvex-grid-dtype">' + columns[i].dtype + '</span></div>';
            }
            this.header.innerHTML = html;
            this._draw();
        }

        _handleHeaderClick(event) {
            var cell = event.target.closest('[data-column]');
            if (cell && this.header.contains(cell)) {
                var position = Number(cell.getAttribute('data-column'));
                this.send({type: 'select_column', position: position === this.model.get('selected_column') ? -1 : position});
            }
        }

        // Text highlighted inside one cell goes to the kernel, which offers steps built on it.
        _handleTextSelection(event) {
            var cell = event.target.closest('.zorvex-grid-cell');
            if (!cell || !this.body.contains(cell) || cell.classList.contains('zorvex-grid-index')) {
                return;
            }
            var selection = window.getSelection();
            if (!selection || selection.isCollapsed || !cell.contains(selection.anchorNode) ||
                !cell.contains(selection.focusNode)) {
                return;
            }
            var text = selection.toString();
            var position = Array.prototype.indexOf.call(cell.parentElement.children, cell) - 1;
            if (text.trim() && position >= 0) {
                this.send({type: 'text_selected', position: position, text: text});
            }
        }

        // --- rows

        _frameChanged() {
            this._pages.clear();
            this._requested.clear();
            this._schedule();
        }

        _schedule() {
            if (this._scheduled || this._removed) {
                return;
            }
            this._scheduled = true;
            var view = this;
            window.requestAnimationFrame(function () {
                view._scheduled = false;
                view._draw();
            });
        }

        _draw() {
            var rows = this._rowCount();
            var columns = this._columnCount();
            this.canvas.style.height = this._canvasHeight() + 'px';
            var first = this._firstRow();
            var count = Math.min(this._viewportRows() + 1, Math.max(0, rows - first));
            this._fetch(first, Math.min(rows, first + count + OVERSCAN_ROWS));

            var classes = [];
            for (var k = 0; k < columns; k++) {
                classes.push(this._cellClass(k));
            }
            var html = '';
            var loading = 0;
            for (var r = first; r < first + count; r++) {
                var row = this._row(r);
                if (row === undefined) {
                    loading++;
                    html += '<div class="zorvex-grid-row zorvex-grid-row-loading"><div class="zorvex-grid-cell zorvex-grid-index">' +
                        formatCount(r) + '</div></div>';
                    continue;
                }
                html += '<div class="zorvex-grid-row" data-row="' + r + '"><div class="zorvex-grid-cell zorvex-grid-index" title="' +
                    row[0] + '">' + row[0] + '</div>';
                for (var c = 1; c <= columns; c++) {
                    var text = row[c] === undefined ? '' : row[c];
                    html += '<div class="' + classes[c - 1] + '" title="' + text + '">' + text + '</div>';
                }
                html += '</div>';
            }
            this.body.innerHTML = html;
            if (rows * ROW_HEIGHT <= MAX_CANVAS_PX) {
                this.body.style.top = (first * ROW_HEIGHT) + 'px';
            } else {
                this.body.style.top = Math.min(this.viewport.scrollTop, Math.max(0, this._canvasHeight() - count * ROW_HEIGHT)) + 'px';
            }
            this.status.textContent = rows === 0 ? 'No rows' :
                'Rows ' + formatCount(first + 1) + '\u2013' + formatCount(first + count) + ' of ' + formatCount(rows);
            var generation = this.model.get('generation');
            if (count > 0 && loading === 0 && this._shownGeneration !== generation) {
                this._shownGeneration = generation;
                this.el.setAttribute('data-zorvex-generation', String(generation));
                this.el.dispatchEvent(new CustomEvent('zorvex-grid-rows', {bubbles: true, detail: {generation: generation}}));
            }
        }

        _row(r) {
            var size = this.model.get('page_size');
            var page = this._pages.get(Math.floor(r / size));
            return page === undefined ? undefined : page[r % size];
        }

        _fetch(start, stop) {
            var size = this.model.get('page_size');
            var generation = this.model.get('generation');
            for (var p = Math.floor(start / size); p * size < stop; p++) {
                if (this._pages.has(p) || this._requested.has(p)) {
                    continue;
                }
                this._requested.add(p);
                this.send({type: 'fetch_rows', start: p * size, stop: (p + 1) * size, generation: generation});
            }
        }

        _handleMessage(content) {
            if (!content) {
                return;
            }
            if (content.type === 'rows') {
                this._receiveRows(content);
            } else if (content.type === 'zvx_live_code_export') {
                this._exportCode(content.code_export || '');
            }
        }

        _receiveRows(content) {
            if (content.generation !== this.model.get('generation')) {
                return;  // rows of a frame that is gone
            }
            var size = this.model.get('page_size');
            var page = Math.floor(content.start / size);
            this._requested.delete(page);
            this._pages.set(page, content.rows);
            if (this._pages.size > MAX_CACHED_PAGES) {
                this._pages.delete(this._pages.keys().next().value);
            }
            this._schedule();
        }

        // --- live code export

        _exportCode(code) {
            var jupyter = window.Jupyter;
            var notebook = jupyter && jupyter.notebook;
            var cellNode = this.el.closest('.cell');
            if (!notebook || !cellNode || !window.jQuery) {
                return;
            }
            var cell = window.jQuery(cellNode).data('cell');
            var index = cell ? notebook.find_cell_index(cell) : null;
            if (index === null || index === undefined || index < 0) {
                return;
            }
            var next = notebook.get_cell(index + 1);
            var isExportCell = next && next.cell_type === 'code' && next.metadata &&
                next.metadata.zorvex && next.metadata.zorvex.live_code_export === true;
            if (!isExportCell) {
                if (!code) {
                    return;
                }
                next = notebook.insert_cell_below('code', index);
                next.metadata.zorvex = {live_code_export: true};
            }
            if (next.get_text() !== code) {
                next.set_text(code);
            }
            this.el.setAttribute('data-zorvex-exported', 'yes');
        }
    }

    return {
        ZvxTextModel: ZvxTextModel,
        ZvxTextView: ZvxTextView,
        ZvxAutocompleteTextModel: ZvxAutocompleteTextModel,
        ZvxAutocompleteTextView: ZvxAutocompleteTextView,
        ButtonModel: ButtonModel,
        ButtonView: ButtonView,
        ZvxClipboardButtonModel: ZvxClipboardButtonModel,
        ZvxClipboardButtonView: ZvxClipboardButtonView,
        VectorButtonModel: VectorButtonModel,
        VectorButtonView: VectorButtonView,
        ZvxTabModel: ZvxTabModel,
        ZvxTabView: ZvxTabView,
        ZvxUiThreadRelayModel: ZvxUiThreadRelayModel,
        ZvxUiThreadRelayView: ZvxUiThreadRelayView,
        ZvxClickableModel: ZvxClickableModel,
        ZvxClickableView: ZvxClickableView,
        ZvxAttentionDotModel: ZvxAttentionDotModel,
        ZvxAttentionDotView: ZvxAttentionDotView,
        ZvxAttentionFrameModel: ZvxAttentionFrameModel,
        ZvxAttentionFrameView: ZvxAttentionFrameView,
        ZvxGridModel: ZvxGridModel,
        ZvxGridView: ZvxGridView,
        version: VERSION
    };
});
