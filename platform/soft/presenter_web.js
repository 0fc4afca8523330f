// The browser presenter's JavaScript (presenter_web.cpp): a frame of the
// reference device onto the page's canvas. Through WebGL2 where the page
// has it: the frame as a texture drawn over the whole canvas, nearest when
// the sizes match and bilinear otherwise, as the native presenter stretches
// it; else through the canvas's 2D context at the back buffer's size, which
// the page's style stretches.
mergeInto(LibraryManager.library, {
  zorvi_present__deps: ['$zorviPresenter'],
  zorvi_present: function (pixels, width, height) {
    const p = zorviPresenter.get(width, height);
    if (!p) return;
    // 0xAARRGGBB words are the bytes B, G, R, A.
    const src = HEAPU8.subarray(pixels, pixels + width * height * 4);
    if (p.gl) {
      const gl = p.gl;
      const canvas = gl.canvas;
      const w = Math.max(1, Math.round(canvas.clientWidth * (window.devicePixelRatio || 1)));
      const h = Math.max(1, Math.round(canvas.clientHeight * (window.devicePixelRatio || 1)));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      gl.bindTexture(gl.TEXTURE_2D, p.texture);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, src);
      const filter = w === width && h === height ? gl.NEAREST : gl.LINEAR;
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
      gl.viewport(0, 0, w, h);
      gl.useProgram(p.program);
      gl.bindVertexArray(p.vao);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    } else {
      const canvas = p.context.canvas;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      const image = p.context.createImageData(width, height);
      const dst = image.data;
      for (let i = 0; i < dst.length; i += 4) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
        dst[i + 3] = 255;
      }
      p.context.putImageData(image, 0, 0);
    }
    Module['zorviFrames'] = (Module['zorviFrames'] || 0) + 1;
  },

  $zorviPresenter: {
    state: null,
    get: function (width, height) {
      if (zorviPresenter.state) return zorviPresenter.state;
      const canvas = Module['canvas'];
      if (!canvas) return null;
      const gl = canvas.getContext('webgl2', { antialias: false, depth: false, alpha: false });
      if (!gl) {
        zorviPresenter.state = { context: canvas.getContext('2d') };
        return zorviPresenter.state.context ? zorviPresenter.state : null;
      }
      const shader = (type, text) => {
        const s = gl.createShader(type);
        gl.shaderSource(s, text);
        gl.compileShader(s);
        return s;
      };
      const program = gl.createProgram();
      // One triangle over the whole canvas; the frame's rows run top down,
      // and the texels are B, G, R, A.
      gl.attachShader(program, shader(gl.VERTEX_SHADER, `#version 300 es
        out vec2 uv;
        void main() {
          vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
          uv = vec2(p.x, 1.0 - p.y);
          gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
        }`));
      gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `#version 300 es
        precision mediump float;
        uniform sampler2D frame;
        in vec2 uv;
        out vec4 colour;
        void main() { colour = vec4(texture(frame, uv).bgr, 1.0); }`));
      gl.linkProgram(program);
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      zorviPresenter.state = { gl: gl, program: program, texture: texture, vao: gl.createVertexArray() };
      return zorviPresenter.state;
    },
  },
});
