// The data grid of the widget module "zorvex": a scrollable window of a frame that stays in the
// kernel, fetched a page of rows at a time.
define(['@jupyter-widgets/base', './common'], function (base, common) {
    'use strict';

    var moduleDefaults = common.moduleDefaults;
    var element = common.element;

    var ROW_HEIGHT = 26;          // px; the stylesheet gives rows this height
    var VISIBLE_ROWS = 15;        // rows in view before the viewport is measured
    var OVERSCAN_ROWS = 10;       // rows fetched beyond the visible ones
    var MAX_CANVAS_PX = 4000000;  // taller frames scroll proportionally
    var MAX_CACHED_PAGES = 60;

    function formatCount(n) {
        return Number(n).toLocaleString('en-US');
    }

    // One cell of a row: its escaped text, or the pair [shown text, whole value] of a number
    // shown rounded; the title (on hover) holds the whole value.
    function cellHtml(classes, cell) {
        var text = cell === undefined ? '' : cell;
        var title = text;
        if (Array.isArray(cell)) {
            text = cell[0];
            title = cell[1];
        }
        return '<div class="' + classes + '" title="' + title + '">' + text + '</div>';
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
    // ({type: "rows", generation, start, rows}); all text arrives escaped, a cell of a rounded
    // number as the pair [shown text, whole value]. A change of `generation` means that the frame
    // changed: cached rows are dropped and the visible ones fetched again.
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
                html += '<div class="zorvex-grid-row" data-row="' + r + '">' + cellHtml('zorvex-grid-cell zorvex-grid-index', row[0]);
                for (var c = 1; c <= columns; c++) {
                    html += cellHtml(classes[c - 1], row[c]);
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
        ZvxGridModel: ZvxGridModel,
        ZvxGridView: ZvxGridView
    };
});
