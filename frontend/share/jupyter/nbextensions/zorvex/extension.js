// Loaded by the classic Notebook at page start: makes the widget module "zorvex" known to
// RequireJS (the widget manager loads a model's module with require([<_model_module>])) and adds
// the package's stylesheet to the page.
define(['require'], function (require) {
    'use strict';

    window.requirejs.config({
        map: {
            '*': {
                'zorvex': 'nbextensions/zorvex/index'
            }
        }
    });

    function addStylesheet() {
        if (document.getElementById('zorvex-stylesheet')) {
            return;
        }
        var link = document.createElement('link');
        link.id = 'zorvex-stylesheet';
        link.rel = 'stylesheet';
        link.type = 'text/css';
        link.href = require.toUrl('./zorvex.css');
        document.head.appendChild(link);
    }

    addStylesheet();

    return {
        load_ipython_extension: addStylesheet
    };
});
